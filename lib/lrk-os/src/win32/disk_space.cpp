// Volume figures on Windows: GetDiskFreeSpaceExW; the disks are the fixed and removable volumes
// with their mount paths.
#include "lrk/os/disk_space.hpp"

#include "win32.hpp"

namespace lrk::os {

namespace {

// The mount paths of one volume, from the list GetVolumePathNamesForVolumeNameW writes (each
// path ended by a zero, the list by one more); empty when it cannot be read.
std::vector<std::wstring> mount_paths_of(const wchar_t* volume) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    DWORD needed = 0;
    if (::GetVolumePathNamesForVolumeNameW(volume, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           &needed)) {
      break;
    }
    if (::GetLastError() != ERROR_MORE_DATA || needed <= buffer.size()) return {};
    buffer.assign(needed, L'\0');
  }
  std::vector<std::wstring> paths;
  for (const wchar_t* path = buffer.c_str(); *path != L'\0'; path += ::wcslen(path) + 1) {
    paths.emplace_back(path);
  }
  return paths;
}

bool is_local_disk(UINT type) { return type == DRIVE_FIXED || type == DRIVE_REMOVABLE; }

// While it lives, a drive without its medium (an empty card reader) fails the calls of this
// thread instead of asking the user for a disk.
class NoDiskPrompt {
 public:
  NoDiskPrompt() { ::SetThreadErrorMode(::GetThreadErrorMode() | SEM_FAILCRITICALERRORS, &m_old); }
  NoDiskPrompt(const NoDiskPrompt&) = delete;
  NoDiskPrompt& operator=(const NoDiskPrompt&) = delete;
  ~NoDiskPrompt() { ::SetThreadErrorMode(m_old, nullptr); }

 private:
  DWORD m_old = 0;
};

}  // namespace

std::expected<VolumeSpace, std::error_code> volume_space(const std::filesystem::path& path) {
  ULARGE_INTEGER total{};
  ULARGE_INTEGER total_free{};
  const NoDiskPrompt no_prompt;
  if (!::GetDiskFreeSpaceExW(win32::file_path(path).c_str(), nullptr, &total, &total_free)) {
    return std::unexpected(win32::last_error());
  }
  return VolumeSpace{total.QuadPart, total_free.QuadPart};
}

std::expected<std::vector<std::filesystem::path>, std::error_code> disk_mount_points() {
  wchar_t volume[MAX_PATH + 1] = {};
  HANDLE search = ::FindFirstVolumeW(volume, MAX_PATH + 1);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error());
  std::vector<std::filesystem::path> mounts;
  std::error_code failure;
  const NoDiskPrompt no_prompt;
  do {
    std::vector<std::wstring> paths = mount_paths_of(volume);
    UINT type = ::GetDriveTypeW(volume);
    // Wine cannot tell a volume's type by its GUID path; its mount path tells the same.
    if (type == DRIVE_UNKNOWN && !paths.empty()) type = ::GetDriveTypeW(paths.front().c_str());
    if (!is_local_disk(type)) continue;
    for (auto& path : paths) mounts.emplace_back(std::move(path));
  } while (::FindNextVolumeW(search, volume, MAX_PATH + 1));
  if (::GetLastError() != ERROR_NO_MORE_FILES) failure = win32::last_error();
  ::FindVolumeClose(search);
  if (failure) return std::unexpected(failure);
  return mounts;
}

}  // namespace lrk::os
