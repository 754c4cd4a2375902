// python\python.exe of the engine bundle in the Windows build under Wine: runs the host's Python
// 3 as a host program with the same arguments, where absolute Windows paths (in arguments and in
// the environment) become the host paths Wine maps them to, in the same working folder. It is a
// test fixture: a real engine bundle ships a real Windows Python there.
//
// The host Python is ended with this program (parent-death signal), as a job object would end
// a Windows child; it writes to the standard streams this program was given, and its exit code
// becomes this program's.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);
using UnixSpawn = LONG(CDECL*)(char* const* argv, int wait);

template <class Fn>
Fn wine_export(const wchar_t* module, const char* name) {
  Fn function = nullptr;
  if (HMODULE handle = ::GetModuleHandleW(module)) {
    const FARPROC address = ::GetProcAddress(handle, name);
    std::memcpy(&function, &address, sizeof function);
  }
  return function;
}

bool is_windows_absolute(const std::wstring& text) {
  if (text.rfind(L"\\\\?\\", 0) == 0) return true;
  return text.size() >= 3 && std::iswalpha(text[0]) && text[1] == L':' &&
         (text[2] == L'\\' || text[2] == L'/');
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// The host path of a Windows path, or the text unchanged when it is none.
std::string host_text(UnixFileName unix_name, const std::wstring& text) {
  if (!is_windows_absolute(text)) return utf8(text);
  char* mapped = unix_name(text.c_str());
  if (mapped == nullptr) return utf8(text);
  std::string out(mapped);
  ::HeapFree(::GetProcessHeap(), 0, mapped);
  return out;
}

}  // namespace

int main() {
  const auto unix_name = wine_export<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
  const auto unix_spawn = wine_export<UnixSpawn>(L"ntdll.dll", "__wine_unix_spawnvp");
  if (unix_name == nullptr || unix_spawn == nullptr) {
    std::fprintf(stderr, "python.exe: this stand-in interpreter runs under Wine only\n");
    return 9009;
  }

  std::vector<std::string> command = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "/usr/bin/env"};
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  command.push_back("--chdir=" + host_text(unix_name, folder));
  // The stand-in engine writes a build for this system, not for the host it runs on.
  command.push_back("LRK_ENGINE_TARGET=windows");
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      const auto equals = text.find(L'=', 1);
      if (equals == std::wstring::npos) continue;
      const std::wstring value = text.substr(equals + 1);
      if (!is_windows_absolute(value)) continue;
      command.push_back(utf8(text.substr(0, equals)) + "=" + host_text(unix_name, value));
    }
    ::FreeEnvironmentStringsW(block);
  }
  command.push_back(LRK_HOST_PYTHON);

  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i < count; ++i) command.push_back(host_text(unix_name, args[i]));
  if (args != nullptr) ::LocalFree(args);

  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  return static_cast<int>(unix_spawn(argv.data(), 1));
}
