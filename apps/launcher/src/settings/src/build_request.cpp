// The build request made from the launcher's configuration.
#include "lrk/settings/build_request.hpp"

#include <algorithm>

#include "lrk/base/text.hpp"
#include "lrk/paths/game_layout.hpp"

namespace lrk::settings {
namespace {

// Configuration paths are UTF-8 texts as the pages gave them.
std::optional<std::filesystem::path> optional_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return path_from_text(*text);
}

}  // namespace

Result<PrepareRequest> prepare_request(const Config& config, const Paths& paths,
                                       std::string_view resolution) {
  if (!config.nup) return fail("Choose your game file first");
  PrepareRequest request;
  request.paths = paths;
  request.nup = path_from_text(*config.nup);
  request.update_nup = optional_path(config.update_nup);
  request.dlc_nup = optional_path(config.dlc_nup);
  request.output = game_dir(config, paths);
  request.resolution = std::string(resolution);
  request.jobs = std::min(config.ui.jobs, max_build_jobs);
  request.unlock = config.ui.rate_unlock;
  return request;
}

}  // namespace lrk::settings
