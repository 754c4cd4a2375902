// The free and total space of the volume that is to hold a folder, for the Setup wizard.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lrk::system {

// JSON keys in field order.
struct DiskInfo {
  std::string path;     // as the caller gave it
  double free_gb = 0;   // every free byte of the volume / 2^30; 0 when no disk matches
  double total_gb = 0;  // 0 when no disk matches
};

// One mount path of a fixed or removable volume, its text ending in the path separator (like a
// drive root "C:\" or "/mnt/data/"; the root is "/").
struct Disk {
  std::string mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
};

// The disks of this machine, read afresh: every mount point of a local disk that answers with
// its figures, in the system's order.
std::vector<Disk> list_disks();

// The text in which paths and mount points are compared: the path as UTF-8 (ill-formed parts
// replaced by U+FFFD), every leading "\\?\" removed, ASCII letters in lower case.
std::string volume_key(const std::filesystem::path& path);

// The path itself when its metadata can be read (links followed), else the nearest ancestor that
// can; the last path tried when none can. The parent of a relative path of one part is the empty
// path, which is tried last: the walk never turns to the current folder, and always ends.
std::filesystem::path nearest_existing_ancestor(std::filesystem::path path);

// The disk whose key is a prefix of the path key and whose mount point text is longest (the later
// one of two equally long). A path key that names a mount point itself, without the trailing
// separator, matches that disk too.
std::optional<std::size_t> match_disk(std::span<const Disk> disks, std::string_view path_key);

// The space of the disk holding `path` (UTF-8): its nearest existing ancestor, canonicalised when
// possible, matched by key against the disk list. Never fails: 0 and 0 when no disk matches.
DiskInfo disk_space(std::string_view path);
DiskInfo disk_space(std::string_view path, std::span<const Disk> disks);

// DiskInfo as a compact JSON object.
std::string write_disk_info(const DiskInfo& info);

}  // namespace lrk::system
