// What the pages learn about the launcher's setup, and the choice of the game's packages and
// folder.
#pragma once

#include <optional>
#include <string>

#include "lrk/base/result.hpp"
#include "lrk/shell/app.hpp"

namespace lrk::shell {

// The launcher state as compact JSON: version, engine_dir, data_dir, game, ui, system_locale,
// gantry, in this order. Never fails.
std::string get_state(App& app);

// Stores the four texts in the configuration as given (nothing is checked or made absolute) and
// saves launcher.json; the state after it, or the save's text, with the new values kept in
// memory either way.
[[nodiscard]] Result<std::string> set_game(App& app, std::string nup,
                                           std::optional<std::string> update,
                                           std::optional<std::string> dlc, std::string output);

}  // namespace lrk::shell
