// Moves on POSIX: rename(2), which replaces a file target in one step.
#include "lrk/os/move.hpp"

#include <cerrno>
#include <cstdio>

namespace lrk::os {

std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

// A file held open never stops a rename here, and no other rename error passes by itself.
bool is_transient_move_error(std::error_code) { return false; }

}  // namespace lrk::os
