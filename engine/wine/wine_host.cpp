// Wine's host-program exports (wine_get_unix_file_name, __wine_unix_spawnvp), looked up at run
// time so that the programs still start where they are missing.
#include "wine_host.hpp"

#include <cstring>
#include <cwctype>

namespace lrk::wine {

namespace {

template <class Fn>
Fn wine_export(const wchar_t* module, const char* name) {
  // Stays null when the module is not loaded or lacks the export. GetModuleHandleW takes no
  // reference, so there is nothing to release.
  Fn function = nullptr;
  if (HMODULE handle = ::GetModuleHandleW(module)) {
    const FARPROC address = ::GetProcAddress(handle, name);
    // Copying the bytes converts between function pointer types without a cast.
    std::memcpy(&function, &address, sizeof function);
  }
  return function;
}

}  // namespace

std::optional<HostCalls> host_calls() {
  HostCalls calls;
  calls.unix_name = wine_export<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
  calls.spawn = wine_export<UnixSpawn>(L"ntdll.dll", "__wine_unix_spawnvp");
  calls.dos_name = wine_export<DosFileName>(L"kernel32.dll", "wine_get_dos_file_name");
  // All or nothing: a caller that gets a HostCalls can use each pointer without a null check.
  if (calls.unix_name == nullptr || calls.spawn == nullptr || calls.dos_name == nullptr) {
    return std::nullopt;
  }
  return calls;
}

// For example, "C:/x" and "/home/a\b" count as Windows paths, while "C:" and "/usr/bin" do not.
bool is_windows_path(const std::wstring& text) {
  if (text.rfind(L"\\\\?\\", 0) == 0) return true;
  if (text.size() >= 3 && std::iswalpha(text[0]) && text[1] == L':' &&
      (text[2] == L'\\' || text[2] == L'/')) {
    return true;
  }
  return (text.starts_with(L'/') || text.starts_with(L'\\')) &&
         text.find(L'\\') != std::wstring::npos;
}

std::string utf8(const std::wstring& text) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted, so n is
  // exactly the size of the result.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string host_text(const HostCalls& calls, const std::wstring& text) {
  if (!is_windows_path(text)) return utf8(text);
  std::wstring full(32768, L'\0');
  // Relative parts are resolved first, and the buffer shrinks to the returned length. A failure
  // returns 0 and leaves it empty, in which case the original text is mapped instead.
  full.resize(
      ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  char* mapped = calls.unix_name(full.empty() ? text.c_str() : full.c_str());
  // With no mapping, the caller gets its own text back, not the expanded path.
  if (mapped == nullptr) return utf8(text);
  std::string out(mapped);
  ::HeapFree(::GetProcessHeap(), 0, mapped);
  return out;
}

std::wstring windows_path(const HostCalls& calls, const std::string& host_path) {
  wchar_t* mapped = calls.dos_name(host_path.c_str());
  if (mapped == nullptr) return wide(host_path);
  // Wine allocates the result on the process heap, so it is copied and then released with
  // HeapFree.
  std::wstring out(mapped);
  ::HeapFree(::GetProcessHeap(), 0, mapped);
  return out;
}

// command is taken by value so that argv can point into strings that are writable and outlive the
// call. The null entry marks the end of the list.
int spawn_host(const HostCalls& calls, std::vector<std::string> command, bool wait) {
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return static_cast<int>(calls.spawn(argv.data(), wait ? 1 : 0));
}

}  // namespace lrk::wine
