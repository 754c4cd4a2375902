// Which volume holds a folder and how much room it has.
#include "lrk/system/disk_space.hpp"

#include <system_error>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/disk_space.hpp"
#include "lrk/os/file.hpp"
#include "lrk/system/system_info.hpp"

namespace lrk::system {

namespace {

constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);

bool can_examine(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::status(path, error);
  return !error;
}

}  // namespace

std::vector<Disk> list_disks() {
  std::vector<Disk> disks;
  auto roots = os::disk_mount_points();
  if (!roots) return disks;
  for (const auto& root : *roots) {
    auto space = os::volume_space(root);
    if (!space) continue;
    std::string text = path_text(root);
    // Mount points end in the separator, as drive roots do, so that "/mnt/data" is no prefix of
    // "/mnt/database".
    if (text.empty() || text.back() != separator) text.push_back(separator);
    disks.push_back(Disk{std::move(text), space->total_bytes, space->free_bytes});
  }
  return disks;
}

std::string volume_key(const std::filesystem::path& path) {
  std::string text = path_text(path);
  constexpr std::string_view verbatim = R"(\\?\)";
  std::string_view rest = text;
  while (rest.substr(0, verbatim.size()) == verbatim) rest.remove_prefix(verbatim.size());
  std::string key(rest);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::filesystem::path nearest_existing_ancestor(std::filesystem::path path) {
  while (!can_examine(path)) {
    if (path.empty()) break;
    std::filesystem::path parent = path.parent_path();
    // The root is its own parent; a parent that is not shorter would never end the walk.
    if (parent.native().size() >= path.native().size()) break;
    path = std::move(parent);
  }
  return path;
}

std::optional<std::size_t> match_disk(std::span<const Disk> disks, std::string_view path_key) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    std::string key = volume_key(path_from_text(disks[i].mount_point));
    bool prefix = path_key.substr(0, key.size()) == key;
    // The mount point asked for itself: "/mnt/data" is on the disk mounted at "/mnt/data/".
    bool itself = !path_key.empty() && key.size() == path_key.size() + 1 &&
                  key.back() == separator && key.starts_with(path_key);
    if (!prefix && !itself) continue;
    if (!best || disks[i].mount_point.size() >= disks[*best].mount_point.size()) best = i;
  }
  return best;
}

DiskInfo disk_space(std::string_view path, std::span<const Disk> disks) {
  DiskInfo info;
  info.path = std::string(path);
  std::filesystem::path found = nearest_existing_ancestor(path_from_text(path));
  // A link into another volume is measured on the volume it leads to.
  if (auto canonical = os::canonical_path(found)) found = std::move(*canonical);
  if (auto match = match_disk(disks, volume_key(found))) {
    info.free_gb = gibibytes(disks[*match].free_bytes);
    info.total_gb = gibibytes(disks[*match].total_bytes);
  }
  return info;
}

DiskInfo disk_space(std::string_view path) { return disk_space(path, list_disks()); }

std::string write_disk_info(const DiskInfo& info) {
  json::Writer object = json::Writer::object();
  object["path"] = info.path;
  object["free_gb"] = info.free_gb;
  object["total_gb"] = info.total_gb;
  // The path is the caller's text and may hold stray bytes; they are replaced in the answer.
  return object.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

}  // namespace lrk::system
