// Plays the launcher of a release folder through an update, for the tests of the release
// archive: the launcher's own update commands, check_updates and then install_update, dispatched
// as the window dispatches them, against the release service it is given. When the install asks
// the launcher to end, it ends, as the launcher does, so that the update helper can install.
//
// usage: lrk_launcher_update_driver <release API base> <the launcher program of the release>
// It writes one line per answer and per exit request, the last download progress, and the
// version the release folder still had when it ended; it ends with the requested exit code, or
// with 1 when no exit was requested.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"
#include "lrk/config/build_info.hpp"
#include "lrk/config/config.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/os/interrupt.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/paths.hpp"
#include "lrk/shell/dispatch.hpp"
#include "shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::Journal;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Sends the command as a page would and waits for its answer ("answer <name> ok|failed …").
std::string command(const std::shared_ptr<lrk::shell::App>& app,
                    const std::shared_ptr<lrk::shell::Host>& host,
                    const std::shared_ptr<Journal>& journal, const std::string& name) {
  lrk::window::Call call(name, *lrk::json::parse("{}"), "main", lrk::window::AppHandle(),
                         std::make_unique<lrk::testing::JournalSlot>(journal, name));
  if (!lrk::shell::dispatch_command(app, host, call)) return "unknown command " + name;
  const auto answer = journal->wait_for("answer " + name + " ", std::chrono::minutes(3));
  return answer.value_or("no answer to " + name);
}

}  // namespace

int main(int argc, char** argv) {
  lrk::os::use_binary_standard_streams();
  const auto args = lrk::os::program_arguments(argc, argv);
  if (args.size() != 2) {
    say("usage: lrk_launcher_update_driver <release API base> <launcher program>");
    return 2;
  }
  const fs::path launcher = lrk::path_from_text(args[1]);
  lrk::Paths paths = lrk::discover_paths(launcher, lrk::os::process_env());
  lrk::Config config = lrk::load_config(paths.data_dir);
  auto app = lrk::shell::make_app(std::move(paths), std::move(config));
  app->update_source.settings.api_base = args[0];
  app->update_source.program_path = launcher;
  auto journal = std::make_shared<Journal>();
  std::shared_ptr<lrk::shell::Host> host = std::make_shared<lrk::testing::RecordingHost>(journal);

  say(command(app, host, journal, "check_updates"));
  say(command(app, host, journal, "install_update"));
  std::string progress = "no update-progress";
  int exit_code = 1;
  for (const std::string& entry : journal->entries()) {
    if (entry.starts_with("emit update-progress ")) progress = entry;
    if (entry.starts_with("exit ")) {
      say(entry);
      exit_code = std::stoi(entry.substr(5));
    }
  }
  say(progress);

  // The helper must leave the release alone while its launcher still runs: a moment for one
  // that does not wait to show itself.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto version = lrk::read_compiler_version(launcher.parent_path());
  say("release at exit " + (version ? version->to_string() : version.error()));
  lrk::os::exit_now(exit_code);
}
