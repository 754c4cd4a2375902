// Thread names on Windows: SetThreadDescription, looked up at run time because systems before
// Windows 10 version 1607 lack it.
#include "lrk/os/thread.hpp"

#include <cstring>

#include "win32.hpp"

namespace lrk::os {

void set_current_thread_name(std::string_view name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = [] {
    SetDescription function = nullptr;
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
      const FARPROC address = ::GetProcAddress(kernel, "SetThreadDescription");
      static_assert(sizeof(function) == sizeof(address));
      std::memcpy(&function, &address, sizeof(function));
    }
    return function;
  }();
  if (set_description == nullptr) return;
  const std::wstring text = win32::to_wide(name);
  (void)set_description(::GetCurrentThread(), text.c_str());
}

}  // namespace lrk::os
