// Starting the built game: readiness, the game log, and the environment the port's runtime
// expects.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lrk/config/config.hpp"
#include "lrk/game/launch_error.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk {

// A started game. Its owner waits for it or lets it go; dropping it only closes the handles.
struct RunningGame {
  os::Process child;               // no pipes attached
  std::filesystem::path log_path;  // <game folder>/logs/game-<unix seconds>.log
};

// Checks that the game may start (check_game_ready, then the shader translator), creates the
// logs and saves folders and a fresh game log, and starts the game in the build folder with the
// single argument "--play-experimental", no input, both output streams into the log, and the
// launcher's environment less the variables the game must not inherit plus its own settings
// (SOREL_FULLSCREEN=1 when `fullscreen`). The game runs in a session of its own and outlives the
// launcher. Does not wait for it. Errors: the readiness check's, NeedsSetup "The shader
// translator is missing: open Setup and continue the build", Failed with an I/O error's text
// (folders, log), Failed "Could not start the game: <why>".
[[nodiscard]] std::expected<RunningGame, LaunchError> launch_game(const Config& config,
                                                                  const Paths& paths,
                                                                  bool fullscreen);

// The game asks for fullscreen: GANTRY_MODE is set to exactly "bigpicture".
bool fullscreen_requested();

// The names removed from the game's environment, in order, and the variables then set, in order
// (without SOREL_FULLSCREEN), for the given absolute game folder and build record flag.
std::vector<std::string> game_env_removed();
std::vector<std::pair<std::string, std::string>> game_env_set(
    const std::filesystem::path& game_folder, bool rate_unlock);

}  // namespace lrk
