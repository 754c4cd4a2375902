// The system's own codes for the failures that code outside the seam names: errno values on
// POSIX, Win32 error codes on Windows, each meant for std::system_category. The two systems do
// not fail alike: POSIX opens a folder and fails on reading it, Windows refuses to open it.
#pragma once

#include <system_error>

namespace lrk::os::error_codes {

#if defined(_WIN32)
// ERROR_FILE_NOT_FOUND: the last name of the path is missing.
inline constexpr int file_not_found = 2;
// ERROR_PATH_NOT_FOUND: a folder on the way to it is missing.
inline constexpr int path_not_found = 3;
// ERROR_ACCESS_DENIED.
inline constexpr int access_denied = 5;
// A folder opened as a file: the open is refused as access denied.
inline constexpr int folder_read_as_file = 5;
// ERROR_BAD_EXE_FORMAT: a file started as a program that is none.
inline constexpr int not_a_program = 193;
#else
// ENOENT, whichever name of the path is missing.
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 2;
// EACCES.
inline constexpr int access_denied = 13;
// EISDIR: a folder opens but cannot be read as a file.
inline constexpr int folder_read_as_file = 21;
// ENOEXEC.
inline constexpr int not_a_program = 8;
#endif

inline std::error_code system_error(int code) { return {code, std::system_category()}; }

}  // namespace lrk::os::error_codes
