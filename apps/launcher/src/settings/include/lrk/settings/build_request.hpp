// Everything one build needs, and how the launcher makes it from its configuration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"
#include "lrk/config/config.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk::settings {

// The input of one build run; the launcher makes it with prepare_request, lrk-cli from its
// options. Paths are handed to the engine as given, not made absolute.
struct PrepareRequest {
  Paths paths;                                      // data folder (logs, pending settings), engine
  std::filesystem::path nup;                        // base game package
  std::optional<std::filesystem::path> update_nup;  // separate update package
  std::optional<std::filesystem::path> dlc_nup;     // separate DLC package
  std::filesystem::path output;                     // the game folder the engine builds into
  std::string resolution;                           // "WxH", passed to the engine unchanged
  std::uint32_t jobs = 0;                           // parallel engine jobs; 0: the engine chooses
  bool unlock = false;                              // build with the frame-rate unlock

  friend bool operator==(const PrepareRequest&, const PrepareRequest&) = default;
};

// The most parallel jobs a build made from the configuration asks for.
inline constexpr std::uint32_t max_build_jobs = 8;

// The request for the configuration's packages and game folder (the folder "game" in the data
// folder when none is set), the given resolution, the preferred jobs capped at 8 and the
// frame-rate unlock. Error: "Choose your game file first" when no base package is chosen; an
// empty package text passes and the build reports it missing.
[[nodiscard]] Result<PrepareRequest> prepare_request(const Config& config, const Paths& paths,
                                                     std::string_view resolution);

}  // namespace lrk::settings
