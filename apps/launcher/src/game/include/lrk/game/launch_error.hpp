// Why the game cannot start: a kind that callers branch on and the text the player sees.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "lrk/nup/container.hpp"

namespace lrk {

struct LaunchError {
  enum class Kind {
    NeedsSetup,  // not built, not completely built, or a part of the build is missing
    GameFile,    // a package the build recorded cannot be read or is no longer the same
    Failed,      // any other failure to start: folders, the game log, the process start
  };
  Kind kind = Kind::Failed;
  std::string message;

  // The display text is the message alone.
  const std::string& text() const { return message; }

  friend bool operator==(const LaunchError&, const LaunchError&) = default;
};

// The exit code of a start without a window: 64, 65 or 1.
int launch_exit_code(LaunchError::Kind kind);

// NeedsSetup "The game is not built yet: open Setup".
LaunchError game_not_built();
// NeedsSetup "The game build is incomplete: open Setup and continue the build".
LaunchError game_build_incomplete();
// NeedsSetup "The build does not record its game file".
LaunchError game_file_not_recorded();
// GameFile "Your game file cannot be read (<reader's error>): <path>. Put it back where it was,
// or set up again."
LaunchError game_file_unreadable(std::string_view recorded_path, const nup::NupError& error);
// GameFile, the same for the update package.
LaunchError update_file_unreadable(std::string_view recorded_path, const nup::NupError& error);
// GameFile "Your game file changed since the build. Set up again with it."
LaunchError game_file_changed();
// GameFile "Your update game file changed since the build. Set up again with it."
LaunchError update_file_changed();
// Failed: the I/O error's text.
LaunchError launch_failure(const std::error_code& error);
// Failed "Could not start the game: <I/O error's text>".
LaunchError game_start_error(const std::error_code& error);

}  // namespace lrk
