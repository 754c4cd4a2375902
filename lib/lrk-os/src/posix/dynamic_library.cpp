// Run-time libraries on POSIX: dlopen with RTLD_NOW | RTLD_LOCAL, dlsym, dlclose; dlerror texts.
#include "lrk/os/dynamic_library.hpp"

#include <dlfcn.h>

namespace lrk::os {

namespace {

std::string last_dl_error(const char* fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const std::filesystem::path& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(last_dl_error("the library could not be loaded"));
  return DynamicLibrary(handle);
}

std::optional<DynamicLibrary> DynamicLibrary::find_loaded(const std::filesystem::path& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) {
    ::dlerror();  // a miss is the answer here, not an error to keep for the next caller
    return std::nullopt;
  }
  return DynamicLibrary(handle);
}

std::expected<void*, std::string> DynamicLibrary::raw_symbol(const char* name) const {
  if (m_handle == nullptr) return std::unexpected(std::string("no library is loaded"));
  ::dlerror();
  void* address = ::dlsym(m_handle, name);
  // Entry points are never at address zero, so a null result is a missing name.
  if (address == nullptr) return std::unexpected(last_dl_error("the entry point was not found"));
  return address;
}

void DynamicLibrary::release() noexcept {
  if (m_handle != nullptr) ::dlclose(m_handle);
  m_handle = nullptr;
}

}  // namespace lrk::os
