// The host's tools started as processes of their own; the authority trusted through the client's
// authority file.
#include "../host_tools.hpp"

#include "lrk/os/process.hpp"

namespace lrk::testing {

namespace fs = std::filesystem;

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

struct BackgroundProgram::Impl {
  explicit Impl(os::Process started) : process(std::move(started)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    process.kill_tree();
    (void)process.wait();
  }
  os::Process process;
};

BackgroundProgram::BackgroundProgram(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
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

std::expected<std::optional<fs::path>, std::string> trust_test_authority(const fs::path& ca_pem) {
  return ca_pem;
}

}  // namespace lrk::testing
