// Larkspur: the headless start of the game with --play, otherwise the window with its hooks.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/config/config.hpp"
#include "lrk/game/headless.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/paths.hpp"
#include "lrk/shell/dispatch.hpp"
#include "lrk/shell/launcher.hpp"
#include "lrk/window/app_context.hpp"
#include "lrk/window/frontend_assets.hpp"

namespace lrk::shell {

namespace {

// The running window as the commands and threads reach it.
class WindowHost final : public Host {
 public:
  explicit WindowHost(window::AppHandle handle) : m_handle(std::move(handle)) {}
  void emit(std::string_view event, std::string payload_json) override {
    m_handle.emit(event, std::move(payload_json));
  }
  void exit_application(int code) override { m_handle.exit_application(code); }

 private:
  window::AppHandle m_handle;
};

#if LRK_AUTOMATION
// A WebDriver session tries the update against a release server of its own. Only a build that
// accepts automation, started with --automation, lets the environment name the release address
// (LRK_RELEASE_API_BASE) and the certificate authority that server's certificate comes from
// (LRK_RELEASE_CA_FILE); a release build always talks to the built-in service.
void take_release_service_from_environment(App& app) {
  const os::EnvLookup env = os::process_env();
  auto& settings = app.update_source.settings;
  if (auto base = env("LRK_RELEASE_API_BASE")) settings.api_base = base->string();
  if (auto ca = env("LRK_RELEASE_CA_FILE")) settings.ca_file = *ca;
}
#endif

}  // namespace

int run(bool automation) {
  Paths paths = discover_paths();
  Config config = load_config(paths.data_dir);
  auto app = make_app(std::move(paths), std::move(config));
#if LRK_AUTOMATION
  if (automation) take_release_service_from_environment(*app);
#endif
  auto focus = std::make_shared<FocusSource>();

  window::Builder builder;
  builder.manage(app)
      .setup([app, focus](const window::AppHandle& handle) -> Status {
        start_gamepad_link(*app, std::make_shared<WindowHost>(handle), focus);
        return {};
      })
      .on_window_event([app, focus](const window::AppHandle&, std::string_view label,
                                    window::WindowEvent event) {
        window_close_shim(*app, *focus, label, event);
      })
      .dispatcher([app](window::Call& call) {
        return dispatch_command(app, std::make_shared<WindowHost>(call.app()), call);
      })
      .automation(automation)
      // The web view's own files stay with the launcher's data, out of the release folder.
      .web_data_folder(app->paths.data_dir / "webview");

  auto context = window::build_app_context(window::embedded_frontend_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().text.c_str());
    return 101;
  }
  auto application = builder.build(std::move(*context));
  if (!application) {
    std::fprintf(stderr, "%s\n",
                 fmt::format("error while running Larkspur: {}", application.error()).c_str());
    return 101;
  }
  return application->run();
}

void launcher_main(int argc, char** argv) {
  const std::vector<std::string> args = os::program_arguments(argc, argv);
  const LaunchMode mode = read_launch_mode(args);
  // The headless start never touches the window system, so it works without a display.
  if (mode.headless) {
    std::optional<std::filesystem::path> game_dir;
    if (mode.game_dir) game_dir = path_from_text(*mode.game_dir);
    os::exit_now(play_headless(game_dir, "--game-dir"));
  }
  os::exit_now(run(mode.automation));
}

}  // namespace lrk::shell

int main(int argc, char** argv) { lrk::shell::launcher_main(argc, argv); }
