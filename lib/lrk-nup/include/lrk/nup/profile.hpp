// The game profile: what the player's packages must hold to be the supported game in the
// release this build is made for. Its JSON text is built into the programs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"

namespace lrk::nup {

// The expected RomFS inventory.
struct Inventory {
  // Names the inventory digest scheme; carried, never compared.
  std::string algorithm;
  std::uint64_t files = 0;
  // 64 lowercase hexadecimal digits.
  std::string sha256;
  friend bool operator==(const Inventory&, const Inventory&) = default;
};

struct GameProfile {
  std::string title;
  // 16 hexadecimal digits, kept as written.
  std::string title_id;
  std::uint32_t ncm_version = 0;
  // Expected SHA-256 of the ExeFS "main.npdm".
  std::string npdm_sha256;
  Inventory romfs_inventory;
  // ExeFS module file name -> expected SHA-256, ordered by the bytes of the name.
  std::map<std::string, std::string> modules;
  // ExeFS file name (a module or "main.npdm") -> the size in bytes of the file its digest
  // stands for. Optional in the text ("module_sizes"): a file without one is read up to the
  // size its package records for it.
  std::map<std::string, std::uint64_t> module_sizes;
  friend bool operator==(const GameProfile&, const GameProfile&) = default;
};

// The built-in profile, parsed afresh on every call (no cache). The text is part of the build,
// so an invalid one is a defect of the build: it throws BrokenInvariant, which ends the thread
// or task that runs it, with the JSON reader's description of the problem.
GameProfile load_profile();

// Reads a profile text: one JSON object with the six keys, each exactly once, in any order, and
// optionally "module_sizes" (an object of unsigned 64-bit integers); unknown keys are skipped; "romfs_inventory" may also be an array of its three values. The
// error is the JSON reader's "… at line L column C".
[[nodiscard]] Result<GameProfile> parse_profile(std::string_view text);

// The profile text this build carries (chosen with the CMake variable LRK_GAME_PROFILE).
std::string_view builtin_profile_text();

}  // namespace lrk::nup
