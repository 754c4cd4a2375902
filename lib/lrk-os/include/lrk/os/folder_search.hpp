// What a search for the player's files needs from the system: folder listings that report each
// entry's kind without a further look at it, the user's home folder and the roots of the
// machine's volumes.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace lrk::os {

enum class EntryKind {
  File,
  Folder,
  // A symbolic link or a junction, whatever it points to; never followed.
  Link,
  // Anything else (devices, pipes, sockets).
  Other,
};

struct FolderEntry {
  // The entry's name as the system holds it (bytes on POSIX, UTF-16 on Windows).
  std::filesystem::path::string_type name;
  EntryKind kind = EntryKind::Other;
};

// One pass over a folder's entries in the order the file system lists them; "." and ".." are
// left out. Move-only; the destructor closes the folder.
class FolderListing {
 public:
  static std::expected<FolderListing, std::error_code> open(const std::filesystem::path& folder);

  FolderListing(FolderListing&&) noexcept;
  FolderListing& operator=(FolderListing&&) noexcept;
  ~FolderListing();

  // The next entry, or none at the end. An entry whose kind cannot be told is passed over; an
  // error reading the listing itself is returned and ends the pass.
  std::expected<std::optional<FolderEntry>, std::error_code> next();

 private:
  struct Impl;
  explicit FolderListing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The user's home folder as the environment names it (POSIX: HOME; Windows: USERPROFILE), or
// none when the variable is not set. A variable set to an empty value gives an empty path.
std::optional<std::filesystem::path> user_home_folder();

// The roots of the machine's volumes that answer when asked for information, in the system's
// order and each once. POSIX: the mount points of block-device file systems listed in
// /proc/self/mounts; Windows: the drive roots C:\ to Z:\. The error is that of reading the
// system's list of volumes.
std::expected<std::vector<std::filesystem::path>, std::error_code> volume_roots();

}  // namespace lrk::os
