// The version of a release folder, from its build-info.json.
#pragma once

#include <filesystem>
#include <string_view>

#include "lrk/base/result.hpp"
#include "lrk/base/semver.hpp"

namespace lrk {

// Reads "compiler_version" of build-info.json in the folder as a semantic version. Errors: the
// I/O error text, the JSON reader's text, "Package has no compiler version" when the value is
// not an object holding that key as a string, or the version parser's text.
[[nodiscard]] Result<SemVer> read_compiler_version(const std::filesystem::path& folder);

// The same reading of build-info.json's contents.
[[nodiscard]] Result<SemVer> parse_compiler_version(std::string_view bytes);

}  // namespace lrk
