// Moves on Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING, which replaces a file but never
// a folder.
#include "lrk/os/move.hpp"

#include "win32.hpp"

namespace lrk::os {

std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(win32::file_path(from).c_str(), win32::file_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
    return win32::last_error();
  }
  return {};
}

bool is_transient_move_error(std::error_code error) {
  if (error.category() != std::system_category()) return false;
  return error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_ACCESS_DENIED;
}

}  // namespace lrk::os
