// Whether a built game may start, and what the pages show about the build.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/base/json.hpp"
#include "lrk/config/config.hpp"
#include "lrk/game/launch_error.hpp"
#include "lrk/nup/contents.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk {

enum class BuildStatus { None, Incomplete, Complete };

// "none", "incomplete", "complete".
std::string_view build_status_text(BuildStatus status);

// The build as the pages see it.
struct GameState {
  std::optional<std::string> nup;  // the texts of Config
  std::optional<std::string> update_nup;
  std::optional<std::string> dlc_nup;
  std::string output;  // the game folder as text, invalid characters replaced
  BuildStatus status = BuildStatus::None;
  std::optional<std::string> built_at;  // Unix seconds of the game executable's last change
  bool nup_present = false;             // Config.nup names an existing file

  friend bool operator==(const GameState&, const GameState&) = default;
};

// The JSON form: nup, update_nup, dlc_nup, output, status, built_at, nup_present, in this order.
json::Writer game_state_to_json(const GameState& state);

// True only for an object whose "header" and "toc" are strings equal to the identity's and whose
// "size" is a non-negative integer equal to its size.
bool nup_identity_matches(const json::Value& stored, const nup::NupIdentity& identity);

// Checks, in order: the build record exists, says "complete", the game executable is a file, the
// base package is recorded, the recorded base (and update, when recorded) packages open and are
// the ones the build was made from. The packages are those of the build record, not of Config;
// the DLC is never checked. Blocks while it opens and validates the packages; changes nothing.
[[nodiscard]] std::expected<void, LaunchError> check_game_ready(const Config& config,
                                                                const Paths& paths);

// The build summary for the pages. Never fails: what cannot be read counts as absent.
GameState game_status(const Config& config, const Paths& paths);

}  // namespace lrk
