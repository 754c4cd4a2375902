// Moves on Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING, which replaces a file but never
// a folder.
#include "lrk/os/move.hpp"

#include "win32.hpp"

namespace lrk::os {

std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return win32::last_error();
  }
  return {};
}

}  // namespace lrk::os
