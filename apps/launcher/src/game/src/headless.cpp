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

namespace {

// Tells the caller why the game did not start: standard error, and last-error.log for a caller
// that cannot see standard error.
int report(const LaunchError& error, const Paths& paths) {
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

}  // namespace

int play_headless(const std::optional<fs::path>& game_dir, std::string_view option) {
  return play_headless(game_dir, option, discover_paths());
}

int play_headless(const std::optional<fs::path>& game_dir, std::string_view option,
                  const Paths& paths) {
  // The game folder reaches the game as text: a path that is not text would name another folder.
  if (game_dir && !is_text_path(*game_dir)) {
    return report(LaunchError{LaunchError::Kind::Failed, not_text_path_error(option, *game_dir)},
                  paths);
  }
  Config config = load_config(paths.data_dir);
  if (game_dir) config.output = path_text(*game_dir);
  auto game = launch_game(config, paths, fullscreen_requested());
  if (game) {
    const auto code = game->child.wait();
    return code ? *code : 1;
  }
  return report(game.error(), paths);
}

}  // namespace lrk
