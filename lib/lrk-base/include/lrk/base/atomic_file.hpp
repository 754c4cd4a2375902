// Whole-file writes that never leave a half-written target behind.
#pragma once

#include <filesystem>
#include <string_view>

#include "lrk/base/result.hpp"

namespace lrk {

// Writes the bytes to "<target>.part", flushes them to the disk and renames the part file over
// the target; a rename that another program's open handle refuses for a moment is tried again
// for a few seconds. On failure the target is untouched, the part file is removed, and the error
// is the I/O error text.
[[nodiscard]] Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; the error is the I/O error text.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace lrk
