// The launcher's one application state, and what its commands and threads need of the running
// application.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "lrk/base/guarded.hpp"
#include "lrk/base/task_pool.hpp"
#include "lrk/config/config.hpp"
#include "lrk/events/event_sink.hpp"
#include "lrk/gamepad/gamepad_loop.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/paths.hpp"
#include "lrk/prepare/run.hpp"
#include "lrk/update/release_client.hpp"

namespace lrk::shell {

// The running application as commands and the threads they start reach it: events to every
// page, and the request to end. Both return at once and may be called from any thread.
class Host : public EventSink {
 public:
  virtual void exit_application(int code) = 0;
};

// Shows a folder to the player in the platform's file manager; the error is the I/O error's.
using FolderOpener = std::function<std::error_code(const std::filesystem::path& folder)>;

// Where the updater looks; the launcher uses the built-in release service and its own program
// path, tests a local server and a release folder of their own.
struct UpdateSource {
  update::ReleaseSettings settings = update::default_release_settings();
  os::EnvLookup env = os::process_env();
  std::optional<std::filesystem::path> program_path;
};

// Lock order where locks nest: updating, then building or playing (never both), then config or
// gamepad (never both); released in reverse. A lock left behind by a failed thread is broken
// and ends the next thread or task that takes it.
struct App {
  App(Paths found, Config loaded) : paths(std::move(found)), config(std::move(loaded)) {}

  const Paths paths;
  const std::shared_ptr<prepare::PrepareJob> job = std::make_shared<prepare::PrepareJob>();
  Guarded<Config> config;
  // The request side of the controller thread, once it has loaded SDL.
  Guarded<std::optional<gamepad::RequestSender>> gamepad;
  Guarded<bool> building;
  Guarded<bool> playing;
  Guarded<bool> updating;

  UpdateSource update_source;
  FolderOpener folder_opener = [](const std::filesystem::path& folder) {
    return os::open_in_file_manager(folder, os::process_env());
  };
  // The background commands' workers. Declared last: it goes first and waits for its tasks,
  // which use the rest of the App.
  TaskPool tasks{background_thread_limit};

  // Each background command gets a thread of its own, so that none waits for another; only a
  // page gone wild would keep this many running at once, and past it the commands queue.
  static constexpr std::size_t background_thread_limit = 64;
};

// The App as the launcher owns it. A background task may hold the last share of it (through the
// host or the call it answers); the App's end then runs on a thread of its own, never on one of
// its pool's threads, which the pool's end must join.
std::shared_ptr<App> make_app(Paths found, Config loaded);

}  // namespace lrk::shell
