// Starting the built game without a window and ending with its exit code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/paths/paths.hpp"

namespace lrk {

// Starts the game of the configured game folder (or of `game_dir`, for this run only), waits for
// it and returns the exit code for the process: the game's own (128 + the signal number for a
// game ended by a signal), or 1 when its end cannot be observed. When the game cannot start, the
// message goes to standard error and, as the whole content, to logs/last-error.log in the data
// folder (failures to write it are ignored), and the result is 64 (NeedsSetup), 65 (GameFile)
// or 1 (Failed). A `game_dir` that is not a text path fails that way too, before anything else,
// with a message that names `option`, the argument that gave it. Fullscreen when GANTRY_MODE is
// exactly "bigpicture".
int play_headless(const std::optional<std::filesystem::path>& game_dir, std::string_view option);

// The same with the folders given instead of discovered.
int play_headless(const std::optional<std::filesystem::path>& game_dir, std::string_view option,
                  const Paths& paths);

}  // namespace lrk
