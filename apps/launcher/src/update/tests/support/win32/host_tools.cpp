// The host's tools started from under Wine through Wine's host-program call (a shell that
// discards their output; the working folder set by env); the test authorities made by a CTest
// fixture on the host before the test program started.
#include "../host_tools.hpp"

#include "wine_host.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing {

namespace fs = std::filesystem;

namespace {

// sh -c 'exec "$@" …' sh <command…>: the command with no input and its output discarded, so
// that a host program never holds the test's own output pipes open.
std::vector<std::string> quiet_command(const wine::HostCalls& calls, const fs::path& program,
                                       const std::vector<std::string>& args,
                                       const std::optional<fs::path>& working_dir,
                                       const std::string& prologue = {}) {
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      prologue + "exec \"$@\" </dev/null >/dev/null 2>&1", "sh",
                                      "/usr/bin/env"};
  if (working_dir) command.push_back("--chdir=" + wine::host_text(calls, working_dir->wstring()));
  command.push_back(wine::host_text(calls, program.wstring()));
  for (const std::string& arg : args) command.push_back(wine::host_text(calls, wine::wide(arg)));
  return command;
}

}  // namespace

int run_program(const fs::path& program, std::vector<std::string> args,
                const std::optional<fs::path>& working_dir) {
  const auto calls = wine::host_calls();
  if (!calls) return -1;
  return wine::spawn_host(*calls, quiet_command(*calls, program, args, working_dir), true);
}

std::string host_path(const fs::path& path) {
  const auto calls = wine::host_calls();
  return calls ? wine::host_text(*calls, fs::absolute(path).wstring()) : path.string();
}

// The host process's id, which the shell writes before it becomes the program, ends it.
struct BackgroundProgram::Impl {
  wine::HostCalls calls;
  TempDir dir;

  ~Impl() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string pid;
    while (pid.empty() && std::chrono::steady_clock::now() < give_up) {
      std::ifstream in(dir / "pid");
      in >> pid;
      if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!pid.empty()) wine::spawn_host(calls, {"/bin/kill", "-KILL", pid}, true);
  }
};

BackgroundProgram::BackgroundProgram(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
BackgroundProgram::BackgroundProgram(BackgroundProgram&&) noexcept = default;
BackgroundProgram& BackgroundProgram::operator=(BackgroundProgram&&) noexcept = default;
BackgroundProgram::~BackgroundProgram() = default;

std::expected<BackgroundProgram, std::string> BackgroundProgram::start(const fs::path& program,
                                                                       std::vector<std::string> args) {
  const auto calls = wine::host_calls();
  if (!calls) return std::unexpected("host programs start only under Wine");
  auto impl = std::make_unique<Impl>();
  impl->calls = *calls;
  const std::string pid_file = wine::host_text(*calls, (impl->dir / "pid").wstring());
  // The id goes to a file named beside it and renamed, so that it is never read half written.
  const std::string prologue = "echo $$ > '" + pid_file + ".part' && mv '" + pid_file +
                               ".part' '" + pid_file + "' && ";
  if (wine::spawn_host(*calls, quiet_command(*calls, program, args, std::nullopt, prologue),
                       false) != 0) {
    return std::unexpected("Wine could not start " + program.string());
  }
  return BackgroundProgram(std::move(impl));
}

std::expected<TestAuthority, std::string> test_authority(const std::string& name) {
  const auto calls = wine::host_calls();
  if (!calls) return std::unexpected("the test authorities are made for Wine runs only");
  // A host path: the Windows path Wine shows it under.
  const fs::path dir = fs::path(wine::windows_path(*calls, LRK_UPDATE_TEST_AUTHORITIES)) / name;
  if (!fs::is_regular_file(dir / "ca.pem")) {
    return std::unexpected("no test authority " + name + ": run the tests through ctest, whose " +
                           "fixture lrk_update_test_authorities makes them");
  }
  return TestAuthority{dir / "ca.pem", dir / "server.pem", dir / "server.key", std::nullopt};
}

}  // namespace lrk::testing
