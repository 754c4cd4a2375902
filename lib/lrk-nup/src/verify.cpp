// Game verification: choosing the packages, the five steps, the RomFS inventory digest and the
// report's JSON form.
#include "lrk/nup/verify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>
#include <string_view>
#include <unordered_map>

#include "lrk/base/text.hpp"
#include "lrk/nup/contents.hpp"

namespace lrk::nup {
namespace {

constexpr std::uint8_t kind_base = 0;
constexpr std::uint8_t kind_update = 1;
// Update title ids are the base title id with this bit set.
constexpr std::uint64_t update_title_bit = 0x800;
constexpr std::string_view inventory_prefix = "sorel-romfs-inventory-v1";

// The profile's title id as a number: an optional "+", then only hexadecimal digits, fitting 64
// bits. Anything else reads as 0, so that no real title is taken for the supported one.
std::uint64_t parse_title_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 0;
    }
    if (value > (UINT64_MAX >> 4)) return 0;
    value = (value << 4) | digit;
  }
  return value;
}

struct Chosen {
  const NupFile* file = nullptr;
  const NupPackage* package = nullptr;
  explicit operator bool() const { return package != nullptr; }
};

struct ExefsFile {
  const NupFile* file = nullptr;
  NupEntry entry;
};

// Walks the folder of each chosen package that has one, base first, so that a file of the update
// replaces the base's file of the same path.
template <class Map, class Folder, class Put>
NupResult<void> merge_walks(const Chosen& base, const Chosen& update, Folder folder_of, Map& map,
                            Put put) {
  for (const Chosen* chosen : {&base, &update}) {
    if (!*chosen) continue;
    const std::optional<std::uint32_t> folder = folder_of(*chosen->package);
    if (!folder) continue;
    auto walk = walk_folder(*chosen->file, *folder);
    if (!walk) return std::unexpected(std::move(walk.error()));
    for (WalkEntry& found : *walk) put(map, *chosen->file, std::move(found));
  }
  return {};
}

// The stored bytes behind a file record. Records may share them; within one verification they
// are decoded once.
struct ContentKey {
  const NupFile* file;
  std::uint64_t offset;
  std::uint64_t stored_size;
  std::uint8_t compression;
  std::uint64_t size;
  friend bool operator<(const ContentKey& a, const ContentKey& b) {
    return std::tie(a.file, a.offset, a.stored_size, a.compression, a.size) <
           std::tie(b.file, b.offset, b.stored_size, b.compression, b.size);
  }
};

// The whole content of a module is read and checked against its recorded size and digest, then
// dropped: the same reads and checks as a whole read, without holding the bytes. A content this
// verification has already checked is not decoded again: its digest is known. When the profile
// knows the module's size, no more than that is decoded, however much the record promises.
class ModuleReader {
 public:
  NupResult<void> check(const NupFile& file, const NupEntry& entry,
                        std::optional<std::uint64_t> expected_size) {
    if (entry.size > max_whole_content) {
      return std::unexpected(
          NupError::damaged(fmt::format("{} is too large to read whole", entry.name)));
    }
    const ContentKey key{&file, entry.offset, entry.stored_size, entry.compression, entry.size};
    if (const auto known = m_checked.find(key); known != m_checked.end()) {
      if (known->second == entry.sha256) return {};
      return std::unexpected(
          NupError::damaged(fmt::format("{}: SHA-256 mismatch", entry.name)));
    }
    auto read = expected_size ? verify_entry_content_within(file, entry, *expected_size)
                              : verify_entry_content(file, entry);
    if (read) m_checked.emplace(key, entry.sha256);
    return read;
  }

 private:
  std::map<ContentKey, Sha256Digest> m_checked;
};

std::optional<std::uint64_t> expected_size_of(const GameProfile& profile, std::string_view name) {
  const auto found = profile.module_sizes.find(std::string(name));
  if (found == profile.module_sizes.end()) return std::nullopt;
  return found->second;
}

std::string gib_text(std::uint64_t bytes) {
  // Exact decimal rounding with ties to even ("0.2" for exactly a quarter), and a point
  // whatever the locale: the window toolkit sets the user's locale, under which printf would
  // write "0,2".
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1073741824.0,
                    std::chars_format::fixed, 1)
          .ptr;
  return std::string(buffer, end);
}

template <class Range>
std::string joined(const Range& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

void put_le(Sha256& digest, std::uint64_t value, int bytes) {
  std::uint8_t out[8];
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  digest.update(std::span<const std::uint8_t>(out, static_cast<std::size_t>(bytes)));
}

}  // namespace

std::string inventory_digest(const RomfsFileMap& files) {
  Sha256 digest;
  digest.update(inventory_prefix);
  const std::uint8_t zero = 0;
  digest.update(std::span<const std::uint8_t>(&zero, 1));
  put_le(digest, files.size(), 8);
  for (const auto& [path, record] : files) {
    // Only the low 32 bits of the length enter, as the scheme defines.
    put_le(digest, static_cast<std::uint32_t>(path.size()), 4);
    digest.update(path);
    put_le(digest, record.size, 8);
    digest.update(record.sha256);
  }
  return to_hex(digest.finish());
}

NupResult<VerifyReport> run_checks(const NupFile& base, const NupFile* update,
                                   const GameProfile& profile) {
  const std::uint64_t title = parse_title_id(profile.title_id);
  const std::uint64_t update_title = title | update_title_bit;

  std::vector<const NupFile*> files = {&base};
  if (update != nullptr) files.push_back(update);

  VerifyReport report;
  report.title_id = profile.title_id;
  Chosen chosen_base;
  Chosen chosen_update;
  for (const NupFile* file : files) {
    for (const NupPackage& package : file->packages) {
      const bool supported = package.title_id == title || package.title_id == update_title;
      if (package.kind == kind_base || package.kind == kind_update) {
        report.versions.push_back(package.version);
      } else if (package.kind == 2 || package.kind == 3) {
        ++report.addons;
      }
      if (!supported) continue;
      if (package.kind == kind_base && !chosen_base) {
        chosen_base = {file, &package};
      } else if (package.kind == kind_update &&
                 (!chosen_update || package.version > chosen_update.package->version)) {
        // The highest version wins; of equal ones the first found.
        chosen_update = {file, &package};
      }
    }
  }
  std::sort(report.versions.begin(), report.versions.end());
  report.versions.erase(std::unique(report.versions.begin(), report.versions.end()),
                        report.versions.end());
  report.has_base = static_cast<bool>(chosen_base);
  report.has_update = static_cast<bool>(chosen_update);

  // "title": only the base file's packages are listed when nothing of the title was found.
  if (chosen_base || chosen_update) {
    report.steps.push_back(
        {"title", true, fmt::format("{} ({})", profile.title, profile.title_id)});
  } else {
    std::vector<std::string> found;
    for (const NupPackage& package : base.packages) {
      found.push_back(fmt::format("{:016X}", package.title_id));
    }
    report.steps.push_back(
        {"title", false,
         fmt::format("expected title {}, found {}", profile.title_id, joined(found))});
  }

  // "version"
  bool version_ok = false;
  if (!chosen_update) {
    report.steps.push_back(
        {"version", false,
         fmt::format("no update in the file: update NCM {} is needed", profile.ncm_version)});
  } else if (chosen_update.package->version == profile.ncm_version) {
    version_ok = true;
    report.steps.push_back({"version", true, fmt::format("update NCM {}", profile.ncm_version)});
  } else {
    report.steps.push_back({"version", false,
                            fmt::format("update NCM {} found, NCM {} needed",
                                        chosen_update.package->version, profile.ncm_version)});
  }

  // "base": a self-contained update stands in for a missing base.
  if (chosen_base) {
    report.steps.push_back({"base", true, "base game present"});
  } else {
    report.steps.push_back(
        {"base", chosen_update && chosen_update.package->self_contained == 1, "base game missing"});
  }

  // The ExeFS map is built even when the version is wrong: a damaged folder tree is an error
  // whatever the steps say.
  std::unordered_map<std::string, ExefsFile> exefs;
  if (auto merged = merge_walks(
          chosen_base, chosen_update, [](const NupPackage& p) { return p.exefs_folder; }, exefs,
          [](auto& map, const NupFile& file, WalkEntry&& found) {
            map.insert_or_assign(std::move(found.path), ExefsFile{&file, std::move(found.entry)});
          });
      !merged) {
    return std::unexpected(std::move(merged.error()));
  }

  // "exefs": the modules in name order, then the program description.
  if (!version_ok) {
    report.steps.push_back({"exefs", false, "skipped (wrong version)"});
  } else {
    std::vector<std::pair<std::string_view, std::string_view>> expected;
    for (const auto& [name, digest] : profile.modules) expected.emplace_back(name, digest);
    expected.emplace_back("main.npdm", profile.npdm_sha256);
    std::vector<std::string> problems;
    ModuleReader modules;
    for (const auto& [name, digest] : expected) {
      const auto found = exefs.find(std::string(name));
      if (found == exefs.end()) {
        problems.push_back(fmt::format("{} missing", name));
      } else if (to_hex(found->second.entry.sha256) != digest) {
        // Recorded under another digest: reported without reading a byte of it.
        problems.push_back(fmt::format("{} differs", name));
      } else if (auto read = modules.check(*found->second.file, found->second.entry,
                                           expected_size_of(profile, name));
                 !read) {
        return std::unexpected(std::move(read.error()));
      }
    }
    if (problems.empty()) {
      report.steps.push_back({"exefs", true, fmt::format("{} modules match", expected.size())});
    } else {
      report.steps.push_back({"exefs", false, joined(problems)});
    }
  }

  // "romfs": only the table of contents is consulted, never a byte of content.
  RomfsFileMap romfs;
  if (auto merged = merge_walks(
          chosen_base, chosen_update, [](const NupPackage& p) { return p.romfs_folder; }, romfs,
          [](auto& map, const NupFile&, WalkEntry&& found) {
            map.insert_or_assign(std::move(found.path),
                                 RomfsRecord{found.entry.size, found.entry.sha256});
          });
      !merged) {
    return std::unexpected(std::move(merged.error()));
  }
  report.romfs_files = romfs.size();
  for (const auto& [path, record] : romfs) report.romfs_bytes += record.size;
  const bool romfs_ok = report.romfs_files == profile.romfs_inventory.files &&
                        inventory_digest(romfs) == profile.romfs_inventory.sha256;
  report.steps.push_back(
      {"romfs", romfs_ok,
       fmt::format("{} files, {} GiB", report.romfs_files, gib_text(report.romfs_bytes))});

  const Chosen& identified = chosen_update ? chosen_update : chosen_base;
  if (identified) {
    auto build_id = package_build_id(*identified.file, *identified.package);
    if (!build_id) return std::unexpected(std::move(build_id.error()));
    report.build_id = std::move(*build_id);
  }

  report.ok = std::all_of(report.steps.begin(), report.steps.end(),
                          [](const VerifyStep& step) { return step.ok; });
  return report;
}

Result<VerifyReport> verify_game_files(const std::filesystem::path& base_path,
                                       const std::optional<std::filesystem::path>& update_path) {
  auto base = open_nup(base_path);
  if (!base) return fail(nup_error_text(base.error()));
  std::optional<NupFile> update;
  if (update_path) {
    auto opened = open_nup(*update_path);
    if (!opened) return fail(nup_error_text(opened.error()));
    update = std::move(*opened);
  }
  const GameProfile profile = load_profile();
  auto report = run_checks(*base, update ? &*update : nullptr, profile);
  if (!report) return fail(nup_error_text(report.error()));
  return std::move(*report);
}

json::Writer report_json(const VerifyReport& report) {
  json::Writer steps = json::Writer::array();
  for (const VerifyStep& step : report.steps) {
    json::Writer item = json::Writer::object();
    item["id"] = step.id;
    item["ok"] = step.ok;
    item["detail"] = step.detail;
    steps.push_back(std::move(item));
  }
  json::Writer out = json::Writer::object();
  out["ok"] = report.ok;
  out["title_id"] = report.title_id;
  out["versions"] = report.versions;
  out["has_base"] = report.has_base;
  out["has_update"] = report.has_update;
  out["addons"] = report.addons;
  out["build_id"] = report.build_id ? json::Writer(*report.build_id) : json::Writer(nullptr);
  out["romfs_files"] = report.romfs_files;
  out["romfs_bytes"] = report.romfs_bytes;
  out["steps"] = std::move(steps);
  return out;
}

std::string report_json_text(const VerifyReport& report) {
  // Every text in a report is valid UTF-8 already; replacing rather than throwing keeps a
  // report writable whatever a later change puts into it.
  return report_json(report).dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

}  // namespace lrk::nup
