// Moving files and folders within one file system.
#pragma once

#include <filesystem>
#include <system_error>

namespace lrk::os {

// Renames `from` to `to` in one step. A file at `to` is replaced; a folder at `to` is refused
// with the system's error, except that POSIX systems replace an empty folder with a folder.
// Fails between file systems. Returns the system's error, if any.
std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace lrk::os
