// The size and the free space of the volume that holds a path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace lrk::os {

struct VolumeSpace {
  std::uint64_t total_bytes = 0;
  // Every free byte of the volume, also those that a quota or the reserve for the
  // administrator keeps from the caller.
  std::uint64_t free_bytes = 0;
};

// Asks the file system holding `path` (POSIX: statvfs, f_blocks and f_bfree times f_frsize;
// Windows: GetDiskFreeSpaceExW, total and total free bytes). The error is the system's.
std::expected<VolumeSpace, std::error_code> volume_space(const std::filesystem::path& path);

}  // namespace lrk::os
