// Starting and cancelling a build, and starting the game: the flags of App keep builds, game
// starts and update installs from overlapping in the wrong way.
#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "lrk/base/io_error.hpp"
#include "lrk/events/game_watch_host.hpp"
#include "lrk/game/launch.hpp"
#include "lrk/game/watch.hpp"
#include "lrk/gamepad/requests.hpp"
#include "lrk/settings/build_request.hpp"
#include "lrk/settings/settings_files.hpp"
#include "lrk/shell/commands.hpp"

namespace lrk::shell {

namespace {

std::string thread_start_error(std::string_view what, const std::system_error& error) {
  return fmt::format("Could not start the {}: {}", what, io_error_text(error.code()));
}

// The watch thread's way back into the launcher.
class WatchHost final : public GameWatchHost {
 public:
  WatchHost(std::shared_ptr<App> app, std::shared_ptr<Host> host)
      : m_app(std::move(app)), m_host(std::move(host)) {}

  void emit_game_event(const std::string& payload) override { m_host->emit("game", payload); }
  void game_ended() override { *m_app->playing.lock() = false; }
  void resume_gamepads() override {
    auto gamepad = m_app->gamepad.lock();
    if (*gamepad) gamepad::gamepad_suspend(**gamepad, false);
  }

 private:
  std::shared_ptr<App> m_app;
  std::shared_ptr<Host> m_host;
};

}  // namespace

Status start_prepare(const std::shared_ptr<App>& app, const std::shared_ptr<Host>& host) {
  auto updating = app->updating.lock();
  if (*updating) return fail("An update is being installed");
  const Config config = *app->config.lock();

  const auto game_settings = settings::read_settings(app->paths, config);
  const auto resolution = game_settings.find("output_res");
  auto request = settings::prepare_request(
      config, app->paths,
      resolution != game_settings.end() ? resolution->second : std::string(default_resolution));
  if (!request) return fail(request.error());

  {
    auto building = app->building.lock();
    if (*building) return fail("A build is already running");
    *building = true;
  }
  auto sink = [host](PrepareEvent event) { host->emit("prepare", prepare_event_json(event)); };
  auto finished = [app] { *app->building.lock() = false; };
  try {
    std::thread(prepare::prepare_thread_main, std::move(*request), config, app->job,
                std::move(sink), std::move(finished))
        .detach();
  } catch (const std::system_error& error) {
    // No thread runs this build, so nothing else would clear the flag.
    *app->building.lock() = false;
    return fail(thread_start_error("build", error));
  }
  return {};
}

void cancel_prepare(App& app) { app.job->cancel(); }

Status play(const std::shared_ptr<App>& app, const std::shared_ptr<Host>& host) {
  auto updating = app->updating.lock();
  if (*updating) return fail("An update is being installed");
  auto playing = app->playing.lock();
  if (*playing) return fail("The game is already running");
  const Config config = *app->config.lock();
  const bool fullscreen = fullscreen_requested();
  const std::optional<gamepad::RequestSender> gamepad = *app->gamepad.lock();

  // The game gets the gamepads to itself.
  if (gamepad) gamepad::gamepad_suspend(*gamepad, true);
  auto game = launch_game(config, app->paths, fullscreen);
  if (!game) {
    if (gamepad) gamepad::gamepad_suspend(*gamepad, false);
    return fail(game.error().message);
  }
  *playing = true;
  host->emit("game", game_started_json());

  if (config.ui.close_on_play) {
    // The game runs in a session of its own and outlives the launcher, which ends now.
    host->exit_application(0);
    game->child.release();
    return {};
  }
  try {
    std::thread(game_watch_thread_main,
                GameSession{std::move(*game), std::make_shared<WatchHost>(app, host)})
        .detach();
  } catch (const std::system_error&) {
    // Nobody would see the game end: it runs on unwatched, and the gamepads come back now.
    *playing = false;
    if (gamepad) gamepad::gamepad_suspend(*gamepad, false);
  }
  return {};
}

}  // namespace lrk::shell
