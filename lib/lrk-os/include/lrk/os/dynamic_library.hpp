// Libraries loaded at run time: an owning handle and typed lookup of their entry points.
#pragma once

#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace lrk::os {

// One reference to a loaded library. Move-only; the destructor gives the reference back, which
// unloads the library once nothing else holds it.
class DynamicLibrary {
 public:
  // Loads the library. A path with a folder part is loaded from exactly there (a relative one
  // from the current folder); a bare file name goes through the system's library search, which
  // on Windows is the program's own folder and the system's folders, never the current folder.
  // On Windows the library's dependencies are looked for in its own folder first, then in those
  // same places. The library's own entry points are bound at once and stay private to it. On
  // Windows no critical-error dialog is shown while it loads. The error is the system's text,
  // for diagnostics only.
  static std::expected<DynamicLibrary, std::string> open(const std::filesystem::path& path);

  // A further reference to a library that this process has already loaded from `path`; none
  // when it is not loaded. Never loads anything.
  static std::optional<DynamicLibrary> find_loaded(const std::filesystem::path& path);

  DynamicLibrary(DynamicLibrary&& other) noexcept
      : m_handle(std::exchange(other.m_handle, nullptr)) {}
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
      release();
      m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
  }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary() { release(); }

  // The address of the named entry point; the error is the system's text.
  std::expected<void*, std::string> raw_symbol(const char* name) const;

  // The named entry point as a function pointer of type Fn. The caller vouches that Fn is the
  // function's real signature.
  template <class Fn>
  std::expected<Fn, std::string> symbol(const char* name) const {
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>);
    static_assert(sizeof(Fn) == sizeof(void*));
    auto address = raw_symbol(name);
    if (!address) return std::unexpected(std::move(address.error()));
    Fn function = nullptr;
    void* raw = *address;
    std::memcpy(&function, &raw, sizeof(function));
    return function;
  }

 private:
  explicit DynamicLibrary(void* handle) : m_handle(handle) {}
  void release() noexcept;

  void* m_handle = nullptr;
};

}  // namespace lrk::os
