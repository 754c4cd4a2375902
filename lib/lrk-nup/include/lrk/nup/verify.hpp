// Checking the player's packages against the game profile: the five steps of a verification and
// the report that says what was found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lrk/base/json.hpp"
#include "lrk/base/result.hpp"
#include "lrk/base/sha256.hpp"
#include "lrk/nup/container.hpp"
#include "lrk/nup/profile.hpp"

namespace lrk::nup {

struct VerifyStep {
  std::string id;  // "title", "version", "base", "exefs" or "romfs"
  bool ok = false;
  std::string detail;  // a short text for the player
  friend bool operator==(const VerifyStep&, const VerifyStep&) = default;
};

struct VerifyReport {
  bool ok = false;       // all five steps passed
  std::string title_id;  // the profile's text, unchanged
  // Versions of every base and update package of the files, whatever their title; ascending,
  // each once.
  std::vector<std::uint32_t> versions;
  bool has_base = false;
  bool has_update = false;
  std::uint64_t addons = 0;  // add-on packages (kinds 2 and 3), whatever their title
  // Of the chosen update, else of the chosen base; none when neither was chosen.
  std::optional<std::string> build_id;
  std::uint64_t romfs_files = 0;  // distinct paths in the combined RomFS
  std::uint64_t romfs_bytes = 0;  // the sum of their sizes
  std::vector<VerifyStep> steps;  // always "title", "version", "base", "exefs", "romfs"
  friend bool operator==(const VerifyReport&, const VerifyReport&) = default;
};

// What the RomFS check keeps of a file: its recorded size and content digest.
struct RomfsRecord {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

// The combined RomFS: relative path ("a/b/name") -> record, in byte order of the path.
using RomfsFileMap = std::map<std::string, RomfsRecord>;

// SHA-256 (64 lowercase hex digits) of the RomFS table of contents: "sorel-romfs-inventory-v1",
// 0x00, the entry count (u64 LE), then per path in byte order its length (u32 LE), its bytes, its
// size (u64 LE) and its recorded digest. No content enters it.
std::string inventory_digest(const RomfsFileMap& files);

// Chooses the base and update packages from `base` and then `update` and runs the five steps.
// A step that does not pass is part of the report; the error is a walk of a chosen package's
// folders, the content read of a module whose recorded digest matched, or the build id failing.
// Reads only: module contents (one after the other) and the first bytes of the build's "main".
[[nodiscard]] NupResult<VerifyReport> run_checks(const NupFile& base, const NupFile* update,
                                                 const GameProfile& profile);

// Opens the base package file and, when given, the update package file, loads the built-in
// profile and runs the checks. The error is the display text of the first NupError (the base
// file's when both fail to open); nothing is kept after it returns. Blocks on file reads, so the
// launcher runs it as a blocking task, never on its main thread.
[[nodiscard]] Result<VerifyReport> verify_game_files(
    const std::filesystem::path& base_path,
    const std::optional<std::filesystem::path>& update_path);

// The report as JSON, members in the report's order ("build_id" null when absent).
json::Writer report_json(const VerifyReport& report);

// The same written compactly, without spaces or line breaks.
std::string report_json_text(const VerifyReport& report);

}  // namespace lrk::nup
