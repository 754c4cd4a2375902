// The size and the free space of the volume that holds a path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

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

// Where the machine's local disks are reached, read afresh, in the system's order. POSIX: the
// mount points of block-device file systems (volume_roots). Windows: every mount path (a drive
// root such as C:\ or a folder a volume is mounted on, each ending in "\") of every fixed or
// removable volume, in the order the volumes are enumerated and, within a volume, its own order;
// network, optical and RAM disks are left out. The error is that of reading the volume list.
std::expected<std::vector<std::filesystem::path>, std::error_code> disk_mount_points();

}  // namespace lrk::os
