// Native paths and environment values as UTF-8 text, for the places where they must be text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/os/environment.hpp"

namespace lrk::update {

// The path's text, or none when it is not valid Unicode (bytes that are not UTF-8 on POSIX,
// unpaired surrogates on Windows).
std::optional<std::string> unicode_text(const std::filesystem::path& path);

// An environment variable as text; none when it is unset or not valid Unicode.
std::optional<std::string> env_text(const os::EnvLookup& env, std::string_view name);

}  // namespace lrk::update
