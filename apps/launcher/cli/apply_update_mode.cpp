// lrk-cli --apply-update: hands the staging folder to the update applier.
#include <filesystem>
#include <sstream>

#include "lrk/apply_update/apply_update.hpp"
#include "lrk/base/text.hpp"
#include "lrk/cli/cli.hpp"

namespace lrk::cli {

int run_apply_update(const std::string& staging, const Console& console) {
  std::ostringstream failure;
  ApplyOptions options;
  options.error_out = &failure;
  const int code = apply_update(path_from_text(staging), options);
  const std::string text = failure.str();
  std::fwrite(text.data(), 1, text.size(), console.err);
  return code;
}

}  // namespace lrk::cli
