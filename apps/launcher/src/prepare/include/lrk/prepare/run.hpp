// One build run: the checks before the engine starts, the engine process with its command line
// and environment, the build log, both output streams, cancellation and the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lrk/base/result.hpp"
#include "lrk/config/config.hpp"
#include "lrk/os/lock_file.hpp"
#include "lrk/prepare/progress.hpp"
#include "lrk/settings/build_request.hpp"

namespace lrk::os {
class Process;
}

namespace lrk::prepare {

using settings::PrepareRequest;

// The control of the running engine, shared by the thread that runs a build and whoever cancels
// it (in the launcher one for the life of the program; lrk-cli makes its own).
class PrepareJob {
 public:
  // The engine's process id while it runs; 0 when no engine runs.
  std::atomic<std::uint32_t> pid{0};
  // A cancel was asked for during the current run.
  std::atomic<bool> cancel_flag{false};

  // Ends the running engine and every process it started, forcibly, and marks the run as
  // cancelled; waits until they have been signalled. Does nothing while no engine runs (the
  // checks and the settings carry-over before the engine starts go on). Only the run's own
  // engine is ever signalled, even when it ends at the same moment.
  void cancel();

 private:
  friend class EngineRegistration;
  std::mutex m_mutex;
  os::Process* m_engine = nullptr;
};

// The lock of one game folder against a second build writing it at the same time, from this
// process or any other. Held open by this process only; dropping it, or the end of the program in
// any way, releases it.
using BuildLock = os::LockFile;

// Creates the game folder when it is missing and takes its build lock (names::build_lock in it)
// without waiting. Fails with "A build is already running" while another build holds it, or with
// "Could not create the game folder <path>: <why>" or "Could not lock the game folder <path>:
// <why>".
[[nodiscard]] Result<BuildLock> lock_game_folder(const std::filesystem::path& game_folder);

// Runs one build and reports it through the sink, ending with exactly one final event: "done",
// "cancelled" or "error". Blocks until the engine has ended. The game folder is locked from
// before the settings carry-over on; on success the answer is that lock, still held, so that the
// caller's own steps after the build (the pending settings, a readiness marker) are done before
// another build may start there. Otherwise the failure text: "The engine is missing: reinstall
// Larkspur", "The engine is incomplete (<path> is missing): reinstall Larkspur", "Game file not
// found: <path>", the game folder's texts above, the settings carry-over's text, an I/O error's
// text (logs folder, build log, waiting), "Could not start the engine: <why>", the build job's
// texts, "cancelled", the rest of the engine's newest "ERROR: " line, or "The engine stopped
// (exit <code>). Log: <path>".
[[nodiscard]] Result<BuildLock> run_prepare(const PrepareRequest& request, PrepareJob& job,
                                            const PrepareSink& sink);

// The body of the launcher's build thread: run_prepare; after success the pending game settings
// are merged into the new build while its game folder is still locked (apply_pending_settings with `config`, its failure ignored); last,
// whatever the outcome, `finished` runs (the launcher clears its building flag there), so the
// final event reaches the pages before the flag clears. A failure inside the run ends only this
// thread, and `finished` still runs so that no flag stays set for a build that no longer runs.
void prepare_thread_main(PrepareRequest request, Config config, std::shared_ptr<PrepareJob> job,
                         PrepareSink sink, std::function<void()> finished);

// The engine's arguments after the interpreter, in order: "-E", "-s", the build script, "build",
// "--bundle", the engine folder, "--nup", "--output", "--jobs", "--resolution", then "--unlock",
// "--update-nup" and "--dlc-nup" when asked for. Paths are passed as given.
std::vector<std::string> engine_arguments(const PrepareRequest& request,
                                          const std::filesystem::path& engine_dir);

// The engine's standard-error lines as the outcome needs them. Only the newest line that begins
// with "ERROR: " is kept, which is all the outcome reads, so an engine that floods its standard
// error cannot exhaust the memory.
class StderrLines {
 public:
  void add(std::string_view line);
  // The rest of the newest line of at least 7 bytes that begins with "ERROR: " (possibly empty);
  // none without one.
  const std::optional<std::string>& last_error_line() const { return m_last_error; }

 private:
  std::optional<std::string> m_last_error;
};

// "Could not start the engine: <I/O error's text>".
std::string engine_start_error(const std::error_code& error);
// "The engine stopped (exit <code as a signed 32-bit number>). Log: <log path>".
std::string engine_stopped_message(std::int32_t exit_code, const std::filesystem::path& log);

// The process-wide tie between this program and its engines, made on first use: every engine is
// ended when the program ends. Later calls return the first call's result, so a failure to make
// it fails every build of the process alike.
[[nodiscard]] Status create_build_job();

}  // namespace lrk::prepare
