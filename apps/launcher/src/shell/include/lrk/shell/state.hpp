// What the pages learn about the launcher's setup, and the choice of the game's packages and
// folder.
#pragma once

#include <optional>
#include <string>

#include "lrk/base/result.hpp"
#include "lrk/config/config.hpp"
#include "lrk/game/readiness.hpp"
#include "lrk/shell/app.hpp"
#include "lrk/system/locale.hpp"

namespace lrk::shell {

// The launcher's setup as the pages show it, at one moment.
struct LauncherState {
  std::string version;
  std::optional<std::string> engine_dir;  // null when no engine folder was found
  std::string data_dir;
  GameState game;
  UiPrefs ui;
  system::SystemLocale system_locale;
  bool gantry = false;  // GANTRY is in the environment, with any value

  friend bool operator==(const LauncherState&, const LauncherState&) = default;
};

// The state of this moment. Never fails: what cannot be read shows as absent or false.
LauncherState get_state(App& app);

// Stores the four texts in the configuration as given (nothing is checked or made absolute) and
// saves launcher.json; the state after it, or the save's text, with the new values kept in
// memory either way.
[[nodiscard]] Result<LauncherState> set_game(App& app, std::string nup,
                                             std::optional<std::string> update,
                                             std::optional<std::string> dlc, std::string output);

// The answer to the page: compact JSON with the keys version, engine_dir, data_dir, game, ui,
// system_locale, gantry in this order; an error text passes through unchanged.
[[nodiscard]] Result<std::string> serialize_launcher_state(const Result<LauncherState>& state);

}  // namespace lrk::shell
