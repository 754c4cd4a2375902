// The launcher program: the headless start of the game or the window, the controller link made
// at set-up, and the close of the window.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lrk/events/event_sink.hpp"
#include "lrk/gamepad/gamepad_thread.hpp"
#include "lrk/shell/app.hpp"
#include "lrk/window/application.hpp"

namespace lrk::shell {

// What the command line asks for. Arguments are compared as bytes, whole.
struct LaunchMode {
  // "--play" anywhere: start the game without a window.
  bool headless = false;
  // The argument after the first "--game-dir", whatever it looks like; none when it is last.
  std::optional<std::string> game_dir;
  // "--automation": accept a WebDriver session (only in builds with automation support).
  bool automation = false;
};

// The position of the first argument equal to "--game-dir".
std::optional<std::size_t> find_game_dir_arg(std::span<const std::string> args);
// The arguments after the program name; every other argument is ignored.
LaunchMode read_launch_mode(std::span<const std::string> args);

// Starts the controller thread and waits up to `wait` for its answer; stores the request side
// in App.gamepad only when SDL was loaded. Returns as soon as the thread says no. Never fails.
void start_gamepad_link(App& app, std::shared_ptr<EventSink> events,
                        std::shared_ptr<const FocusSource> focus,
                        std::chrono::milliseconds wait = gamepad::gamepad_start_wait);

// The window-event hook: on the close request of window "main" a running build is cancelled, so
// that its engine does not outlive the launcher; every other window and event is ignored. The
// close itself goes on.
void on_window_close(App& app, std::string_view label, window::WindowEvent event);

// The entry registered with the window layer: keeps the controller thread's view of whether
// window "main" has the focus, then forwards to on_window_close.
void window_close_shim(App& app, FocusSource& focus, std::string_view label,
                       window::WindowEvent event);

// The window: folders, launcher.json, the App, the window layer's hooks and the event loop.
// Returns the exit code once the loop has ended: 0 for a closed window, 101 when the window
// cannot be built. Defined with the program, which embeds the pages.
int run(bool automation);

// The program's main function. It never returns: the process ends with the headless start's or
// the window's exit code, without waiting for the threads that still run (see os::exit_now).
// Defined with the program.
[[noreturn]] void launcher_main(int argc, char** argv);

}  // namespace lrk::shell
