// Volume figures on POSIX: statvfs; the disks are the block-device mounts.
#include "lrk/os/disk_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>

#include "lrk/os/folder_search.hpp"

namespace lrk::os {

// Reports the size and free space of the file system that holds a path, and takes the list of
// disks unchanged from volume_roots.
std::expected<VolumeSpace, std::error_code> volume_space(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  VolumeSpace space;
  // Block counts are in units of f_frsize; widening first keeps the product in 64 bits.
  space.total_bytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
  space.free_bytes = static_cast<std::uint64_t>(info.f_bfree) * info.f_frsize;
  return space;
}

std::expected<std::vector<std::filesystem::path>, std::error_code> disk_mount_points() {
  return volume_roots();
}

}  // namespace lrk::os
