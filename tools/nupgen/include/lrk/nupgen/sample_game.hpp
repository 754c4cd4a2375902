// The sample game: the packages of a made-up game whose digests the development game profile
// carries, so that verification passes on them, and the package files a player may hold
// instead (a base game alone, an update of another version, another title).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lrk/base/result.hpp"
#include "lrk/nupgen/nupgen.hpp"

namespace lrk::nupgen {

inline constexpr std::uint64_t sample_game_title_id = 0x0100A5C0DE5A0000;
inline constexpr std::uint64_t sample_game_other_title_id = 0x0100B7E11A770000;
inline constexpr std::uint32_t sample_game_update_version = 196608;
inline constexpr std::uint32_t sample_game_older_version = 131072;

// The base game package: ExeFS main, rtld, sdk, subsdk0, main.npdm and a RomFS tree.
PackageSpec sample_game_base();
// An update package (title id with bit 11 set). At sample_game_update_version it carries the
// modules the profile expects; at any other version the ExeFS of that older release.
PackageSpec sample_game_update(std::uint32_t version);
// The base package of another game.
PackageSpec sample_game_other_title();

// One package file of the sample set.
struct SampleGameFile {
  std::string name;  // file name, e.g. "sample-game-base.nup"
  NupSpec spec;
};

// The whole set, in this order:
//   sample-game-base.nup          the base game
//   sample-game-update.nup        the update at NCM 196608 (verifies with the base: ok)
//   sample-game-full.nup          base and update in one file (verifies alone: ok)
//   sample-game-update-131072.nup an update of another version
//   sample-game-other-title.nup   base and update of another game
std::vector<SampleGameFile> sample_game_files();

// The game profile (JSON, indented by 2) that the base with the supported update matches:
// its module digests, program description digest and RomFS inventory are computed here from the
// contents, independently of the package reader.
std::string sample_game_profile();

// Writes every file of the set into `folder` (created when missing), each through a ".part"
// file renamed into place, and returns their paths. Contents are made from fixed seeds and
// texts: every run writes the same packages.
[[nodiscard]] Result<std::vector<std::filesystem::path>> write_sample_game(
    const std::filesystem::path& folder);

}  // namespace lrk::nupgen
