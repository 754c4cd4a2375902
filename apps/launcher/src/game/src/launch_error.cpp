// The kinds and texts of a failed game start.
#include "lrk/game/launch_error.hpp"

#include <fmt/format.h>

#include "lrk/base/io_error.hpp"

namespace lrk {

// Builds the LaunchError values that the readiness check and the launch return, keeping each text
// for the player beside its kind, and maps a kind to a process exit code. The code depends on the
// kind alone, so errors with different texts can end a headless start with the same number.
int launch_exit_code(LaunchError::Kind kind) {
  switch (kind) {
    case LaunchError::Kind::NeedsSetup:
      return 64;
    case LaunchError::Kind::GameFile:
      return 65;
    case LaunchError::Kind::Failed:
      return 1;
  }
  // Reached only by a value outside the enumeration, which then counts as Failed. With no default
  // label above, compilers can warn when a new kind lacks a case.
  return 1;
}

LaunchError game_not_built() {
  return {LaunchError::Kind::NeedsSetup, "The game is not built yet: open Setup"};
}

LaunchError game_build_incomplete() {
  return {LaunchError::Kind::NeedsSetup,
          "The game build is incomplete: open Setup and continue the build"};
}

LaunchError game_file_not_recorded() {
  return {LaunchError::Kind::NeedsSetup, "The build does not record its game file"};
}

// The path is the one in the build record and not Config's, since that is where the file has to be
// put back.
LaunchError game_file_unreadable(std::string_view recorded_path, const nup::NupError& error) {
  return {LaunchError::Kind::GameFile,
          fmt::format("Your game file cannot be read ({}): {}. Put it back where it was, or set "
                      "up again.",
                      nup::nup_error_text(error), recorded_path)};
}

LaunchError update_file_unreadable(std::string_view recorded_path, const nup::NupError& error) {
  return {LaunchError::Kind::GameFile,
          fmt::format("Your update game file cannot be read ({}): {}. Put it back where it was, "
                      "or set up again.",
                      nup::nup_error_text(error), recorded_path)};
}

LaunchError game_file_changed() {
  return {LaunchError::Kind::GameFile,
          "Your game file changed since the build. Set up again with it."};
}

LaunchError update_file_changed() {
  return {LaunchError::Kind::GameFile,
          "Your update game file changed since the build. Set up again with it."};
}

// Carries the bare I/O text, used for folders and the log; a failed spawn goes through
// game_start_error, which adds a prefix.
LaunchError launch_failure(const std::error_code& error) {
  return {LaunchError::Kind::Failed, io_error_text(error)};
}

LaunchError game_start_error(const std::error_code& error) {
  return {LaunchError::Kind::Failed,
          fmt::format("Could not start the game: {}", io_error_text(error))};
}

}  // namespace lrk
