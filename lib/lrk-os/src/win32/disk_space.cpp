// Volume figures on Windows: GetDiskFreeSpaceExW.
#include "lrk/os/disk_space.hpp"

#include "win32.hpp"

namespace lrk::os {

std::expected<VolumeSpace, std::error_code> volume_space(const std::filesystem::path& path) {
  ULARGE_INTEGER total{};
  ULARGE_INTEGER total_free{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), nullptr, &total, &total_free)) {
    return std::unexpected(win32::last_error());
  }
  return VolumeSpace{total.QuadPart, total_free.QuadPart};
}

}  // namespace lrk::os
