// Host programs from Windows programs under Wine, for tests: Wine's own exports that map a
// Windows path to the host path behind it and start a host program. Test fixtures only; a
// Windows program outside Wine has neither.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace lrk::wine {

using UnixFileName = char*(CDECL*)(const wchar_t*);
using UnixSpawn = LONG(CDECL*)(char* const* argv, int wait);
using DosFileName = wchar_t*(CDECL*)(const char*);

struct HostCalls {
  UnixFileName unix_name = nullptr;
  UnixSpawn spawn = nullptr;
  DosFileName dos_name = nullptr;
};

// Wine's exports; none outside Wine.
std::optional<HostCalls> host_calls();

// A Windows path: one with a drive or a verbatim prefix, or a rooted one that holds a backslash
// (a host path that Windows code extended). A host path without backslashes is none.
bool is_windows_path(const std::wstring& text);

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);

// The host path of a Windows path, or the text unchanged when it is none.
std::string host_text(const HostCalls& calls, const std::wstring& text);

// The Windows path Wine shows a host path under; the text unchanged when it maps to none.
std::wstring windows_path(const HostCalls& calls, const std::string& host_path);

// Runs the host command (argv[0] searched in the host's PATH); with `wait`, its exit code,
// without, 0 once it is started (it then runs on, detached from this program).
int spawn_host(const HostCalls& calls, std::vector<std::string> command, bool wait);

}  // namespace lrk::wine
