// The one place of the Windows implementation that includes <windows.h>: handle owners, error
// codes and the UTF-8 / UTF-16 conversions at the seam.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lrk/os/folder_search.hpp"

namespace lrk::os::win32 {

// Owns one kernel handle; INVALID_HANDLE_VALUE and null both mean none. Move-only.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return m_handle; }
  explicit operator bool() const { return valid(m_handle); }
  HANDLE release() { return std::exchange(m_handle, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (valid(m_handle)) ::CloseHandle(m_handle);
    m_handle = handle;
  }

  static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle = nullptr;
};

inline std::error_code error_code_of(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}
inline std::error_code last_error() { return error_code_of(::GetLastError()); }

// UTF-8 to UTF-16; invalid bytes become U+FFFD, as the system's own conversion does.
std::wstring to_wide(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view text);
// UTF-16 to UTF-8 in which an unpaired surrogate keeps its own three bytes (ED A0..BF 80..BF):
// no UTF-8 text then, but a name that turns back into the same UTF-16 and is refused as no text
// instead of naming another file.
std::string from_wide_keeping_surrogates(std::wstring_view text);

// The path as the file calls take it: the extended-length form for a long absolute path, so
// that it is reached whether or not the system lifts its path length limit.
std::wstring file_path(const std::filesystem::path& path);

// What a listed entry is, from its attributes and reparse tag as FindFirstFileExW reports them:
// name surrogates (junctions, symbolic links) are links, whatever they point to.
EntryKind entry_kind(DWORD attributes, DWORD reparse_tag);

// The name of an environment entry "NAME=value".
std::wstring_view environment_name(std::wstring_view entry);
// The environment block of a child from its entries: sorted by name as the system requires,
// each entry ended by a zero, the block by one more.
std::wstring environment_block(std::vector<std::wstring> entries);

// The system's message for an error code, without a trailing line break; empty when it has none.
std::string message_of(DWORD code);

}  // namespace lrk::os::win32
