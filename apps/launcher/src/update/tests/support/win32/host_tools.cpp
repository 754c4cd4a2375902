// The host's tools started from under Wine through Wine's host-program call (a shell that
// discards their output; the working folder set by env); the authority added to the current
// user's root store, which WinHTTP's certificate checks consult.
#include "../host_tools.hpp"

#include "wine_host.hpp"
// clang-format off
#include <wincrypt.h>
// clang-format on

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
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

namespace {

// Certificates this program added to the user's root store, taken out when it ends.
class TrustedAuthorities {
 public:
  ~TrustedAuthorities() {
    std::lock_guard lock(m_mutex);
    for (PCCERT_CONTEXT added : m_added) {
      // Deleting frees the context it is given.
      ::CertDeleteCertificateFromStore(added);
    }
  }
  void keep(PCCERT_CONTEXT added) {
    std::lock_guard lock(m_mutex);
    m_added.push_back(added);
  }

 private:
  std::mutex m_mutex;
  std::vector<PCCERT_CONTEXT> m_added;
};

TrustedAuthorities& trusted_authorities() {
  static TrustedAuthorities trusted;
  return trusted;
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> trust_test_authority(const fs::path& ca_pem) {
  std::ifstream in(ca_pem, std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return std::unexpected("the authority's certificate is no PEM text");
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
  // Under Wine this asks nothing; Windows itself would ask the user first.
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return std::unexpected("cannot open the user's root store");
  PCCERT_CONTEXT added = nullptr;
  const BOOL done = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                       CERT_STORE_ADD_REPLACE_EXISTING, &added);
  ::CertCloseStore(store, 0);
  if (!done) return std::unexpected("cannot add the authority to the user's root store");
  trusted_authorities().keep(added);
  return std::nullopt;
}

}  // namespace lrk::testing
