// The extended-length form of Windows paths, which the system's file calls need for a path of
// MAX_PATH characters or more. Plain text work, the same on every system, so that it is tested
// wherever the tests run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lrk::os {

// From this length on, a path takes the extended-length form: folders are created only up to
// MAX_PATH less 12 characters (room for an 8.3 name inside).
inline constexpr std::size_t long_path_length = 248;

// The path as the system's file calls reach it. An absolute path ("C:\..." or "\\server\share\...")
// of long_path_length characters or more becomes "\\?\C:\..." or "\\?\UNC\server\share\...",
// with the normalisation the system would have done itself and skips in that form: "/" read as
// "\", repeated separators, "." and ".." folded. Any other path (short, relative, drive-relative,
// already in a "\\?\" or "\\.\" form) is returned unchanged.
std::wstring extended_length_path(std::wstring_view path);

}  // namespace lrk::os
