// The demo package set that `nupgen sample` writes.
#pragma once

#include <cstdint>

#include "lrk/nupgen/nupgen.hpp"

namespace lrk::nupgen {

inline constexpr std::uint64_t sample_title_id = 0x0100F2A4C6E80000;
inline constexpr std::uint32_t sample_update_version = 196608;

// A base game: ExeFS modules main, rtld, sdk, subsdk0 and main.npdm, and a small RomFS tree.
NupSpec sample_base();
// An update of it: new ExeFS modules and one changed RomFS file.
NupSpec sample_update();

}  // namespace lrk::nupgen
