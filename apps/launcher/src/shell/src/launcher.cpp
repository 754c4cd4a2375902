// The command line, the controller link and the window's events.
#include "lrk/shell/launcher.hpp"

#include <algorithm>

namespace lrk::shell {

// Compares whole arguments, so "--game-dir=/g" is not a match. The first match wins, and the
// result is its index, which lets the caller look at the argument after it.
std::optional<std::size_t> find_game_dir_arg(std::span<const std::string> args) {
  const auto found = std::find(args.begin(), args.end(), "--game-dir");
  if (found == args.end()) return std::nullopt;
  return static_cast<std::size_t>(found - args.begin());
}

// With {"--play", "--game-dir", "/g"} the option is at index 1 and 2 < 3, so game_dir becomes
// "/g". As the last argument it has no value and game_dir stays unset.
LaunchMode read_launch_mode(std::span<const std::string> args) {
  LaunchMode mode;
  mode.headless = std::find(args.begin(), args.end(), "--play") != args.end();
  if (const auto at = find_game_dir_arg(args); at && *at + 1 < args.size()) {
    mode.game_dir = args[*at + 1];
  }
  mode.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  return mode;
}

// Until the link is stored here, the pad commands find App.gamepad empty and answer without a
// controller thread.
void start_gamepad_link(App& app, std::shared_ptr<EventSink> events,
                        std::shared_ptr<const FocusSource> focus, std::chrono::milliseconds wait) {
  auto link = gamepad::start_gamepad_thread(
      gamepad::sdl_candidates(app.paths.engine_dir, app.paths.exe_dir), std::move(events),
      std::move(focus), wait);
  *app.gamepad.lock() = std::move(link);
}

void on_window_close(App& app, std::string_view label, window::WindowEvent event) {
  if (label != "main" || event != window::WindowEvent::CloseRequested) return;
  // Read and released before the cancel, which waits for the engine's end.
  const bool building = *app.building.lock();
  // The build's finished callback locks the same flag to clear it, so holding that lock across the
  // cancel could block both sides.
  if (building) app.job->cancel();
}

void window_close_shim(App& app, FocusSource& focus, std::string_view label,
                       window::WindowEvent event) {
  if (label == "main") {
    if (event == window::WindowEvent::Focused) focus.set_focused(true);
    if (event == window::WindowEvent::Unfocused || event == window::WindowEvent::Destroyed) {
      focus.set_focused(false);
    }
  }
  on_window_close(app, label, event);
}

}  // namespace lrk::shell
