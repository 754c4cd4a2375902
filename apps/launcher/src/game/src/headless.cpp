// The headless start: launch, wait, pass the exit code on; failures to stderr and last-error.log.
#include "lrk/game/headless.hpp"

#include <cstdio>
#include <system_error>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/text.hpp"
#include "lrk/config/config.hpp"
#include "lrk/game/launch.hpp"

namespace lrk {

namespace fs = std::filesystem;

int play_headless(const std::optional<std::string>& game_dir) {
  return play_headless(game_dir, discover_paths());
}

int play_headless(const std::optional<std::string>& game_dir, const Paths& paths) {
  Config config = load_config(paths.data_dir);
  if (game_dir) config.output = lossy_utf8(*game_dir);
  auto game = launch_game(config, paths, fullscreen_requested());
  if (game) {
    const auto code = game->child.wait();
    return code ? *code : 1;
  }
  const LaunchError& error = game.error();
  const std::string line = error.message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::error_code ignored;
  fs::create_directories(paths.data_dir / "logs", ignored);
  // The caller reads the reason from this file; a data folder that cannot be written changes
  // nothing about the exit code.
  (void)write_file_atomic(paths.data_dir / "logs" / "last-error.log", error.message);
  return launch_exit_code(error.kind);
}

}  // namespace lrk
