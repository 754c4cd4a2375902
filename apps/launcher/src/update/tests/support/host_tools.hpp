// The tools of the machine the tests run on (python3, openssl, zip) and the trust in the tests'
// own certificate authority. On Linux the tools start as they are; a Windows test program under
// Wine starts them as host programs, with the Windows paths among their arguments turned into
// the host paths behind them, and trusts the authority through the user's certificate store.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lrk::testing {

// Runs the program with no input and its output discarded; its exit code, or -1 when it cannot
// be started.
int run_program(const std::filesystem::path& program, std::vector<std::string> args,
                const std::optional<std::filesystem::path>& working_dir = std::nullopt);

// A program left running with no input and output until this is destroyed, which ends it.
class BackgroundProgram {
 public:
  // Errors: why it could not be started.
  static std::expected<BackgroundProgram, std::string> start(const std::filesystem::path& program,
                                                             std::vector<std::string> args);
  BackgroundProgram(BackgroundProgram&&) noexcept;
  BackgroundProgram& operator=(BackgroundProgram&&) noexcept;
  ~BackgroundProgram();

 private:
  struct Impl;
  explicit BackgroundProgram(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Makes the authority in `ca_pem` trusted by the release client for the rest of this test
// program: the file to hand the client as its authority file (Linux), or none when the system's
// own store now trusts it (Windows; taken out again when the program ends). Errors: why not.
std::expected<std::optional<std::filesystem::path>, std::string> trust_test_authority(
    const std::filesystem::path& ca_pem);

}  // namespace lrk::testing
