// How the WinHTTP session finds the system's proxy: the user's own settings (a PAC script
// included) where the system offers that, the machine's static WinHTTP setting before.
#pragma once

#include "win32.hpp"
// clang-format off
#include <winhttp.h>
// clang-format on

#include <functional>

namespace lrk::update::http {

// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, Windows 8.1 and later; older headers lack the name.
inline constexpr DWORD automatic_proxy_access = 4;

// Opens a session through `open` (WinHttpOpen with the given access type): first with the
// automatic proxy, and again with WINHTTP_ACCESS_TYPE_DEFAULT_PROXY only when the system refuses
// that as an invalid parameter, as systems before Windows 8.1 do. Any other failure is final.
// Null on failure, with the thread's last error set.
HINTERNET open_session(const std::function<HINTERNET(DWORD access)>& open);

}  // namespace lrk::update::http
