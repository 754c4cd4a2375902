// The tools of the machine the tests run on (python3, openssl, zip) and the tests' own
// certificate authorities. On Linux the tools start as they are; a Windows test program under
// Wine starts them as host programs, with the Windows paths among their arguments turned into
// the host paths behind them.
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

// The path as the host's tools name it (under Wine: the host path behind a Windows path).
std::string host_path(const std::filesystem::path& path);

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

// A certificate authority of the tests and a server certificate for 127.0.0.1 that it signed.
struct TestAuthority {
  std::filesystem::path ca;
  std::filesystem::path cert;
  std::filesystem::path key;
  // What the release client is given to trust the authority: its file, or none when the
  // system's own store already trusts it.
  std::optional<std::filesystem::path> client_ca_file;
};

// The authority named `name` ("CA": the one the client trusts; "Stranger": one nobody trusts),
// the same for the whole test program. On Linux it is made on first use (make_test_authority.sh)
// and trusted through the client's authority file. Under Wine it is the one a CTest fixture made
// before the program started, and scripts/wine-run shows Wine a certificate bundle that holds
// the trusted one (LRK_WINE_CA_BUNDLE). Errors: why there is none.
std::expected<TestAuthority, std::string> test_authority(const std::string& name);

}  // namespace lrk::testing
