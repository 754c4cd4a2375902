// One build run: checks, the engine process tied to this program, the build log written by two
// threads, progress from standard output, the newest error from standard error, the outcome.
#include "lrk/prepare/run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "lrk/base/clock.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/paths/paths.hpp"
#include "lrk/settings/carry_over.hpp"
#include "lrk/settings/settings_files.hpp"

namespace lrk::prepare {

namespace fs = std::filesystem;

namespace {

// A line of the engine is not limited in length, but one that never ends must not exhaust the
// memory either: beyond this it arrives in pieces.
constexpr std::size_t max_line_bytes = std::size_t{16} << 20;

std::string path_text(const fs::path& path) {
  const auto bytes = path.u8string();
  return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string path_arg(const fs::path& path) {
  const auto bytes = path.u8string();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string line_text(const std::string& bytes) {
  // Engine output is nearly always ASCII; checking that first is much cheaper than decoding.
  unsigned char high = 0;
  for (const char c : bytes) high |= static_cast<unsigned char>(c);
  if (high < 0x80 || is_valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

// The build log, written line by line by the build thread and the standard-error thread. Lines
// are gathered in memory and written in blocks, so that an engine printing a million lines does
// not cost a million writes; whenever either pipe has nothing more to read, what was gathered is
// written at once, so the log on disk never lags behind a quiet engine and a program killed
// outright loses none of the lines it had read.
class BuildLog {
 public:
  explicit BuildLog(os::OutputFile file) : m_file(std::move(file)) {}
  BuildLog(const BuildLog&) = delete;
  BuildLog& operator=(const BuildLog&) = delete;

  void append_line(std::string_view line) {
    std::lock_guard lock(m_mutex);
    m_buffer.append(line);
    m_buffer.push_back('\n');
    if (m_buffer.size() >= block_bytes) write_locked();
  }

  void flush() {
    std::lock_guard lock(m_mutex);
    write_locked();
  }

 private:
  static constexpr std::size_t block_bytes = 64 * 1024;

  void write_locked() {
    if (m_buffer.empty()) return;
    // A failed write to the log never stops the build.
    (void)m_file.write(m_buffer);
    m_buffer.clear();
  }

  std::mutex m_mutex;
  os::OutputFile m_file;
  std::string m_buffer;
};

// The body of the standard-error thread: every line goes to the build log and to the lines the
// outcome reads. Its own failure only ends it; the run does not depend on it.
void pump_engine_stderr(os::PipeReader reader, BuildLog& log, StderrLines& lines) {
  try {
    reader.on_idle([&log] { log.flush(); });
    std::string raw;
    while (reader.read_line(raw, max_line_bytes)) {
      const std::string line = line_text(raw);
      log.append_line(line);
      lines.add(line);
    }
  } catch (...) {
  }
}

void send_error(const PrepareSink& sink, const std::string& text,
                std::optional<std::uint32_t> stage) {
  PrepareEvent event;
  event.kind = PrepareEvent::Kind::Error;
  event.stage = stage;
  event.text = text;
  sink(std::move(event));
}

}  // namespace

// Makes the running engine reachable by PrepareJob::cancel, and unreachable again before the
// engine's process object goes away.
class EngineRegistration {
 public:
  EngineRegistration(PrepareJob& job, os::Process& engine) : m_job(job) {
    std::lock_guard lock(m_job.m_mutex);
    m_job.m_engine = &engine;
    m_job.pid.store(engine.id());
  }
  EngineRegistration(const EngineRegistration&) = delete;
  EngineRegistration& operator=(const EngineRegistration&) = delete;
  ~EngineRegistration() { clear(); }

  void clear() {
    std::lock_guard lock(m_job.m_mutex);
    m_job.m_engine = nullptr;
    m_job.pid.store(0);
  }

 private:
  PrepareJob& m_job;
};

void PrepareJob::cancel() {
  if (pid.load() == 0) return;
  // Holding the lock keeps the run from letting go of the engine meanwhile; the engine only
  // signals its group while it has not been reaped, so a reused process id is never hit.
  std::lock_guard lock(m_mutex);
  if (m_engine == nullptr) return;
  cancel_flag.store(true);
  m_engine->kill_tree();
}

void StderrLines::add(std::string_view line) {
  if (line.size() >= 7 && line.starts_with("ERROR: ")) m_last_error = std::string(line.substr(7));
}

std::vector<std::string> engine_arguments(const PrepareRequest& request,
                                          const fs::path& engine_dir) {
  std::vector<std::string> args = {
      "-E",
      "-s",
      path_arg(engine_dir / "source" / "compiler" / "backend.py"),
      "build",
      "--bundle",
      path_arg(engine_dir),
      "--nup",
      path_arg(request.nup),
      "--output",
      path_arg(request.output),
      "--jobs",
      std::to_string(request.jobs),
      "--resolution",
      request.resolution,
  };
  if (request.unlock) args.emplace_back("--unlock");
  if (request.update_nup) {
    args.emplace_back("--update-nup");
    args.push_back(path_arg(*request.update_nup));
  }
  if (request.dlc_nup) {
    args.emplace_back("--dlc-nup");
    args.push_back(path_arg(*request.dlc_nup));
  }
  return args;
}

std::string engine_start_error(const std::error_code& error) {
  return fmt::format("Could not start the engine: {}", io_error_text(error));
}

std::string engine_stopped_message(std::int32_t exit_code, const fs::path& log) {
  return fmt::format("The engine stopped (exit {}). Log: {}", exit_code, path_text(log));
}

Status create_build_job() {
  static const Status result = []() -> Status {
    if (const auto error = os::prepare_kill_with_us()) {
      return fail(fmt::format("Could not create the build job: {}", io_error_text(error)));
    }
    return {};
  }();
  return result;
}

Result<BuildLock> lock_game_folder(const fs::path& game_folder) {
  std::error_code error;
  fs::create_directories(game_folder, error);
  if (error) {
    return fail(fmt::format("Could not create the game folder {}: {}", path_text(game_folder),
                            io_error_text(error)));
  }
  auto lock = os::LockFile::try_lock(game_folder / names::build_lock);
  if (!lock) {
    return fail(fmt::format("Could not lock the game folder {}: {}", path_text(game_folder),
                            io_error_text(lock.error())));
  }
  if (!*lock) return fail("A build is already running");
  return std::move(**lock);
}

Result<BuildLock> run_prepare(const PrepareRequest& request, PrepareJob& job,
                              const PrepareSink& sink) {
  // Failures before the engine runs, and of waiting for it, carry no stage.
  auto fail_run = [&](std::string text) -> Result<BuildLock> {
    send_error(sink, text, std::nullopt);
    return fail(std::move(text));
  };

  job.cancel_flag.store(false);
  if (!request.paths.engine_dir) return fail_run("The engine is missing: reinstall Larkspur");
  const fs::path& engine_dir = *request.paths.engine_dir;
  const fs::path python = engine_dir / names::engine_python;
  if (!is_file(python)) {
    return fail_run(fmt::format("The engine is incomplete ({} is missing): reinstall Larkspur",
                                path_text(python)));
  }
  if (!is_file(request.nup)) {
    return fail_run(fmt::format("Game file not found: {}", path_text(request.nup)));
  }
  // Taken before anything in the game folder changes, the settings carry-over included, and held
  // by this process alone: neither the engine nor its guardian inherits it, so it is free again
  // the moment this program ends, however it ends, and the engine ends with it.
  auto folder_lock = lock_game_folder(request.output);
  if (!folder_lock) return fail_run(std::move(folder_lock.error()));
  if (auto carried = settings::carry_over_settings(request.paths, request.output); !carried) {
    return fail_run(std::move(carried.error()));
  }

  const fs::path logs = request.paths.data_dir / "logs";
  std::error_code error;
  fs::create_directories(logs, error);
  if (error) return fail_run(io_error_text(error));
  const fs::path log_path = logs / ("prepare-" + unix_timestamp() + ".log");
  auto log_file = os::OutputFile::create(log_path);
  if (!log_file) return fail_run(io_error_text(log_file.error()));
  BuildLog log(std::move(*log_file));

  // Declared before the engine so that on every way out the engine is ended (closing its
  // standard error) before this thread is joined.
  StderrLines stderr_lines;
  std::jthread stderr_thread;

  os::SpawnOptions options;
  options.program = python;
  options.args = engine_arguments(request, engine_dir);
  options.working_dir = engine_dir;
  options.env_set = {{"PYTHONUTF8", "1"}, {"PYTHONNOUSERSITE", "1"}};
  options.in = os::Stdio::null();
  options.out = os::Stdio::pipe();
  options.err = os::Stdio::pipe();
  options.tie = os::ProcessTie::KillWithUs;
  auto spawned = os::Process::spawn(options);
  if (!spawned) return fail_run(engine_start_error(spawned.error()));
  os::Process engine = std::move(*spawned);
  if (auto tied = create_build_job(); !tied) {
    engine.kill_tree();
    (void)engine.wait();
    return fail_run(std::move(tied.error()));
  }
  EngineRegistration registration(job, engine);

  stderr_thread = std::jthread(pump_engine_stderr, std::move(*engine.take_stderr()), std::ref(log),
                               std::ref(stderr_lines));

  ProgressTracker progress;
  progress.begin(sink);
  bool complete = false;
  {
    auto out = std::move(*engine.take_stdout());
    out.on_idle([&log] { log.flush(); });
    std::string raw;
    while (out.read_line(raw, max_line_bytes)) {
      std::string line = line_text(raw);
      const auto now = ProgressClock::now();
      log.append_line(line);
      progress.track_line(line, sink, now);
      if (line.starts_with("BUILD COMPLETE")) complete = true;
      PrepareEvent event;
      event.kind = PrepareEvent::Kind::Log;
      event.line = std::move(line);
      sink(std::move(event));
    }
  }

  const auto exit_code = engine.wait();
  if (!exit_code) {
    registration.clear();
    job.cancel_flag.store(false);
    engine.kill_tree();
    stderr_thread.join();
    log.flush();
    return fail_run(io_error_text(exit_code.error()));
  }
  stderr_thread.join();
  log.flush();
  registration.clear();
  const bool cancelled = job.cancel_flag.exchange(false);

  if (complete && *exit_code == 0) {
    PrepareEvent done;
    done.kind = PrepareEvent::Kind::Done;
    done.fraction = 1.0;
    done.elapsed_s = progress.elapsed_s();
    sink(std::move(done));
    return std::move(*folder_lock);
  }
  if (cancelled) {
    PrepareEvent event;
    event.kind = PrepareEvent::Kind::Cancelled;
    sink(std::move(event));
    return fail("cancelled");
  }
  std::string text = stderr_lines.last_error_line().value_or(
      engine_stopped_message(static_cast<std::int32_t>(*exit_code), log_path));
  send_error(sink, text, progress.stage);
  return fail(std::move(text));
}

void prepare_thread_main(PrepareRequest request, Config config, std::shared_ptr<PrepareJob> job,
                         PrepareSink sink, std::function<void()> finished) {
  try {
    if (const auto built = run_prepare(request, *job, sink)) {
      // The settings chosen before the build go into its sorel.ini, while the game folder is
      // still locked; when that fails they stay pending for the next build.
      (void)settings::apply_pending_settings(request.paths, config);
    }
  } catch (...) {
    // A broken invariant ends this thread; the flag below must still clear.
  }
  if (finished) finished();
}

}  // namespace lrk::prepare
