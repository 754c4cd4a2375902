// Run-time libraries on Windows: LoadLibraryExW, GetProcAddress, FreeLibrary; no critical-error
// dialog while a library loads. Neither the library nor its dependencies are ever looked for in
// the current folder, where anyone who can write there could plant one: a path with a folder part
// is loaded from there with that folder first in its dependencies' search, a bare name from the
// program's own folder and the system's folders.
#include "lrk/os/dynamic_library.hpp"

#include "win32.hpp"

namespace lrk::os {

namespace {

std::string last_load_error(const char* fallback) {
  const DWORD code = ::GetLastError();
  std::string text = code != 0 ? win32::message_of(code) : std::string();
  return text.empty() ? std::string(fallback) : text;
}

bool has_folder_part(const std::filesystem::path& path) { return path.has_parent_path(); }

}  // namespace

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const std::filesystem::path& path) {
  DWORD previous_mode = 0;
  const bool mode_set =
      ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE handle = nullptr;
  if (has_folder_part(path)) {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path; a relative one is made full first.
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    if (!error) {
      handle = ::LoadLibraryExW(full.c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    } else {
      ::SetLastError(ERROR_BAD_PATHNAME);
    }
  } else {
    handle = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  const DWORD code = ::GetLastError();
  if (mode_set) ::SetThreadErrorMode(previous_mode, nullptr);
  ::SetLastError(code);
  if (handle == nullptr) return std::unexpected(last_load_error("the library could not be loaded"));
  return DynamicLibrary(reinterpret_cast<void*>(handle));
}

std::optional<DynamicLibrary> DynamicLibrary::find_loaded(const std::filesystem::path& path) {
  HMODULE handle = nullptr;
  // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the call takes a reference of its own,
  // which the new object gives back.
  if (!::GetModuleHandleExW(0, path.c_str(), &handle) || handle == nullptr) return std::nullopt;
  return DynamicLibrary(reinterpret_cast<void*>(handle));
}

std::expected<void*, std::string> DynamicLibrary::raw_symbol(const char* name) const {
  if (m_handle == nullptr) return std::unexpected(std::string("no library is loaded"));
  const FARPROC address = ::GetProcAddress(static_cast<HMODULE>(m_handle), name);
  if (address == nullptr) return std::unexpected(last_load_error("the entry point was not found"));
  void* raw = nullptr;
  static_assert(sizeof(raw) == sizeof(address));
  std::memcpy(&raw, &address, sizeof(raw));
  return raw;
}

void DynamicLibrary::release() noexcept {
  if (m_handle != nullptr) ::FreeLibrary(static_cast<HMODULE>(m_handle));
  m_handle = nullptr;
}

}  // namespace lrk::os
