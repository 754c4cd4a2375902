// The release package's checks and its extraction into the staging folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "lrk/base/result.hpp"

namespace lrk::update {

// Extracts the ZIP archive (stored and deflate entries) below `destination`, the package's top
// folder "Larkspur-<tag>-<platform>" removed, then checks that the release's five required
// files are there. Entries are checked in central-directory order and the first fault ends the
// call, leaving what was written so far:
//   "Unsafe path in update archive": a NUL, an absolute or drive-rooted name, any ".." step;
//   "Unexpected update archive layout": the first step is not the top folder;
//   "Unexpected file in update archive": not one of the release's eight entries below the top
//     folder, a "\" or ":" in the name, a device name (CON, NUL, COM1, ...), a symbolic link;
//   "Update archive too large": the declared sizes add up to more than 4 GiB;
//   "invalid Zip archive: …", "unsupported Zip archive: …", "i/o error": the reader's texts;
//   "Invalid checksum", "corrupt deflate stream": damaged contents;
//   "Update archive entry is larger than its declared size" (and "… smaller …"): the decoded
//     bytes of an entry never pass its declared size;
//   an I/O error's text for a folder or file that cannot be written;
//   "Update is missing <name>" for the first of Larkspur, lrk-cli, engine/bundle.json,
//     gantry.json, build-info.json that is not a file afterwards.
// Blocks on the disk.
[[nodiscard]] Status extract_update(const std::filesystem::path& archive,
                                    const std::filesystem::path& destination, std::string_view tag);

// The same over an archive held in memory.
[[nodiscard]] Status extract_update(std::span<const std::uint8_t> archive,
                                    const std::filesystem::path& destination, std::string_view tag);

}  // namespace lrk::update
