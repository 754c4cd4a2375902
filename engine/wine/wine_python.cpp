// python\python.exe of the engine bundle in the Windows build under Wine: runs the host's Python
// 3 as a host program with the same arguments, where absolute Windows paths (in arguments and in
// the environment) become the host paths Wine maps them to, in the same working folder. It is a
// test fixture: a real engine bundle ships a real Windows Python there.
//
// The host Python is ended with this program (parent-death signal), as a job object would end
// a Windows child; it writes to the standard streams this program was given, and its exit code
// becomes this program's.
#include "wine_host.hpp"
// clang-format off
#include <shellapi.h>
// clang-format on

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using lrk::wine::host_text;
using lrk::wine::utf8;

// Copies what another program appends to a file into a handle, until told that the writer has
// ended and the file is read to its end.
class Relay {
 public:
  Relay(std::wstring path, HANDLE target) : m_path(std::move(path)), m_target(target) {
    m_file = ::CreateFileW(m_path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_thread = std::thread([this] { run(); });
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  ~Relay() { finish(); }

  const std::wstring& path() const { return m_path; }

  void finish() {
    m_writer_ended = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_file != INVALID_HANDLE_VALUE) ::CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
  }

 private:
  void run() {
    if (m_file == INVALID_HANDLE_VALUE) return;
    char buffer[8192];
    for (;;) {
      // Read the end flag first: once it is set, one more pass reads all that was written.
      const bool ended = m_writer_ended;
      DWORD got = 0;
      while (::ReadFile(m_file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD wrote = 0;
        if (m_target != nullptr && m_target != INVALID_HANDLE_VALUE) {
          ::WriteFile(m_target, buffer, got, &wrote, nullptr);
        }
      }
      if (ended) return;
      ::Sleep(5);
    }
  }

  std::wstring m_path;
  HANDLE m_target;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::atomic<bool> m_writer_ended = false;
  std::thread m_thread;
};

}  // namespace

int main() {
  const auto calls = lrk::wine::host_calls();
  if (!calls) {
    std::fprintf(stderr, "python.exe: this stand-in interpreter runs under Wine only\n");
    return 9009;
  }

  // Wine cannot hand a Windows pipe to a host program, so the host Python writes its output
  // into two files of a temporary folder, which two threads here copy to this program's own
  // standard streams as they grow.
  wchar_t temp_root[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH, temp_root);
  const std::wstring spool = std::wstring(temp_root) + L"lrk-wine-python-" +
                             std::to_wstring(::GetCurrentProcessId()) + L"-" +
                             std::to_wstring(::GetTickCount64());
  ::CreateDirectoryW(spool.c_str(), nullptr);
  Relay out(spool + L"\\out", ::GetStdHandle(STD_OUTPUT_HANDLE));
  Relay err(spool + L"\\err", ::GetStdHandle(STD_ERROR_HANDLE));
  const std::string redirections = " </dev/null >\"" + host_text(*calls, out.path()) +
                                   "\" 2>\"" + host_text(*calls, err.path()) + "\"";
  std::vector<std::string> command = {"/bin/sh",
                                      "-c",
                                      "exec \"$@\"" + redirections,
                                      "sh",
                                      "/usr/bin/setpriv",
                                      "--pdeathsig",
                                      "KILL",
                                      "/usr/bin/env"};
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  command.push_back("--chdir=" + host_text(*calls, folder));
  // The stand-in engine writes a build for this system, not for the host it runs on.
  command.push_back("LRK_ENGINE_TARGET=windows");
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      const auto equals = text.find(L'=', 1);
      if (equals == std::wstring::npos) continue;
      // The variables the engine and its tests read, with Windows paths in them made host paths.
      const std::wstring name = text.substr(0, equals);
      if (!name.starts_with(L"LRK_") && !name.starts_with(L"PYTHON") &&
          !name.starts_with(L"SOREL_")) {
        continue;
      }
      command.push_back(utf8(name) + "=" + host_text(*calls, text.substr(equals + 1)));
    }
    ::FreeEnvironmentStringsW(block);
  }
  command.push_back(LRK_HOST_PYTHON);

  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i < count; ++i)
    command.push_back(host_text(*calls, args[i]));
  if (args != nullptr) ::LocalFree(args);

  const int code = lrk::wine::spawn_host(*calls, std::move(command), true);
  out.finish();
  err.finish();
  ::DeleteFileW(out.path().c_str());
  ::DeleteFileW(err.path().c_str());
  ::RemoveDirectoryW(spool.c_str());
  return code;
}
