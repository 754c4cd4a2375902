// Folder search places on POSIX: readdir(3) with d_type (fstatat without following links where
// the file system leaves it unknown), $HOME, and the block-device mounts of /proc/self/mounts.
#include "lrk/os/folder_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lrk::os {

struct FolderListing::Impl {
  DIR* dir = nullptr;
  ~Impl() {
    if (dir != nullptr) ::closedir(dir);
  }
};

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

FolderListing::FolderListing(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;
FolderListing::~FolderListing() = default;

std::expected<FolderListing, std::error_code> FolderListing::open(
    const std::filesystem::path& folder) {
  auto impl = std::make_unique<Impl>();
  // glibc's opendir opens with O_DIRECTORY | O_CLOEXEC: a file fails here, and no child
  // inherits the descriptor.
  impl->dir = ::opendir(folder.c_str());
  if (impl->dir == nullptr) return std::unexpected(last_error());
  return FolderListing(std::move(impl));
}

std::expected<std::optional<FolderEntry>, std::error_code> FolderListing::next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(m_impl->dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      return std::optional<FolderEntry>();
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

    FolderEntry result;
    switch (entry->d_type) {
      case DT_REG:
        result.kind = EntryKind::File;
        break;
      case DT_DIR:
        result.kind = EntryKind::Folder;
        break;
      case DT_LNK:
        result.kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not fill d_type; the entry itself is asked, never what a link
        // points to.
        struct stat st {};
        if (::fstatat(::dirfd(m_impl->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        result.kind = kind_of_mode(st.st_mode);
        break;
      }
      default:
        result.kind = EntryKind::Other;
        break;
    }
    result.name = name;
    return std::optional<FolderEntry>(std::move(result));
  }
}

std::optional<std::filesystem::path> user_home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::filesystem::path(home);
}

std::expected<std::vector<std::filesystem::path>, std::error_code> volume_roots() {
  FILE* mounts = ::setmntent("/proc/self/mounts", "re");
  if (mounts == nullptr) return std::unexpected(last_error());
  std::vector<std::filesystem::path> roots;
  mntent entry{};
  std::array<char, 4096> buffer{};
  while (::getmntent_r(mounts, &entry, buffer.data(), static_cast<int>(buffer.size())) != nullptr) {
    // Only file systems that live on a block device hold the player's files; proc, tmpfs,
    // overlay and the like are passed over, as are files bind-mounted in place of folders.
    struct stat source {};
    if (::stat(entry.mnt_fsname, &source) != 0 || !S_ISBLK(source.st_mode)) continue;
    struct stat point {};
    if (::stat(entry.mnt_dir, &point) != 0 || !S_ISDIR(point.st_mode)) continue;
    struct statvfs info {};
    if (::statvfs(entry.mnt_dir, &info) != 0) continue;
    std::filesystem::path root(entry.mnt_dir);
    // A second mount on the same point hides the first: one root either way.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
      roots.push_back(std::move(root));
    }
  }
  ::endmntent(mounts);
  return roots;
}

}  // namespace lrk::os
