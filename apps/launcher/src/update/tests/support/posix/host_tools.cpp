// The host's tools started as processes of their own; the test authorities made by the test
// program and trusted through the client's authority file.
#include "../host_tools.hpp"

#include <map>
#include <mutex>

#include "lrk/os/process.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing {

namespace fs = std::filesystem;

// Runs programs through os::Process with their standard input and output discarded. run_program
// waits and returns the exit code, or -1 when the program could not be started or waited for;
// BackgroundProgram instead owns a running process and ends it when destroyed. test_authority uses
// run_program to run the authority script and remembers the outcome under the name.
int run_program(const fs::path& program, std::vector<std::string> args,
                const std::optional<fs::path>& working_dir) {
  os::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.working_dir = working_dir;
  options.in = os::Stdio::null();
  options.out = os::Stdio::null();
  options.err = os::Stdio::null();
  auto process = os::Process::spawn(options);
  if (!process) return -1;
  auto code = process->wait();
  return code ? *code : -1;
}

std::string host_path(const fs::path& path) { return path.string(); }

// Owns exactly one process, so it cannot be copied: a second owner would kill and wait for the
// same process again.
struct BackgroundProgram::Impl {
  explicit Impl(os::Process started) : process(std::move(started)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    // The kill comes first because the program need not end by itself, and wait would then block.
    // Waiting afterwards collects the ended process.
    process.kill_tree();
    (void)process.wait();
  }
  os::Process process;
};

BackgroundProgram::BackgroundProgram(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The moves and the destructor are defaulted here, where Impl is complete, since unique_ptr needs
// the whole type to delete it. A moved-from object holds null and ends nothing.
BackgroundProgram::BackgroundProgram(BackgroundProgram&&) noexcept = default;
BackgroundProgram& BackgroundProgram::operator=(BackgroundProgram&&) noexcept = default;
BackgroundProgram::~BackgroundProgram() = default;

std::expected<BackgroundProgram, std::string> BackgroundProgram::start(const fs::path& program,
                                                                       std::vector<std::string> args) {
  os::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.in = os::Stdio::null();
  options.out = os::Stdio::null();
  // Ended with the test program at the latest.
  options.tie = os::ProcessTie::KillWithUs;
  auto process = os::Process::spawn(options);
  if (!process) return std::unexpected(process.error().message());
  return BackgroundProgram(std::make_unique<Impl>(std::move(*process)));
}

std::expected<TestAuthority, std::string> test_authority(const std::string& name) {
  // Made once per program and name; the folder goes when the program ends.
  static std::mutex mutex;
  static std::map<std::string, std::expected<TestAuthority, std::string>> made;
  static TempDir folder;
  // Held while the script runs too, so that a second caller asking for the same name waits for the
  // result and does not start the script again in the same folder.
  std::lock_guard lock(mutex);
  if (const auto found = made.find(name); found != made.end()) return found->second;
  const fs::path dir = folder / name;
  // Starts out as the failure and is replaced only when the script exits with 0. A failure is
  // remembered as well, so later calls return it without another attempt.
  std::expected<TestAuthority, std::string> authority = std::unexpected(
      "openssl could not make the test authority " + name);
  if (run_program("/bin/sh", {LRK_MAKE_TEST_AUTHORITY, dir.string(), name}) == 0) {
    authority = TestAuthority{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "ca.pem"};
  }
  return made.emplace(name, std::move(authority)).first->second;
}

}  // namespace lrk::testing
