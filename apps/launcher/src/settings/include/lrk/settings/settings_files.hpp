// The game's settings files: sorel.ini in the build folder once it exists, and
// sorel.pending.ini in the data folder, which holds the player's choices until the next build.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lrk/base/result.hpp"
#include "lrk/config/config.hpp"
#include "lrk/ini/ini.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk::settings {

using ini::IniDoc;
using ini::SettingsMap;

// sorel.pending.ini in the data folder, whether or not it is in effect.
std::filesystem::path pending_settings_path(const Paths& paths);

// sorel.ini in the build folder of the game folder when that build folder exists as a folder (a
// link to one counts); otherwise the pending file.
std::filesystem::path settings_file_path(const Paths& paths, const Config& config);

// The pending file's values with the file in effect's on top. A file that cannot be read or is
// not UTF-8 counts as empty. Never fails.
SettingsMap read_settings(const Paths& paths, const Config& config);

// Validates the pair and sets it in the file in effect (a new key under its catalog section).
// Errors: the validation texts, "<path> could not be read (<why>): nothing was changed", or the
// I/O error's text of the save.
[[nodiscard]] Status write_setting(const Paths& paths, const Config& config, std::string_view key,
                                   std::string_view value);

// Removes every line of the given catalog keys (compared exactly; other keys are ignored) from
// the file in effect and from the pending file. Every existing file is loaded before any is
// saved, and each is saved even when nothing was removed.
[[nodiscard]] Status clear_settings(const Paths& paths, const Config& config,
                                    std::span<const std::string> keys);

// After a successful build: merges the pending file's valid values into the build folder's
// sorel.ini and deletes the pending file. Without a pending file or a build folder it does
// nothing; a refused value is dropped silently. On a failure the pending file stays.
[[nodiscard]] Status apply_pending_settings(const Paths& paths, const Config& config);

// ini_load, with a failure worded "<path> could not be read (<why>): nothing was changed".
[[nodiscard]] Result<IniDoc> load_ini_checked(const std::filesystem::path& path);

// None when nothing exists at the path; otherwise load_ini_checked. A failed metadata query
// other than "not found" is worded like a failed read.
[[nodiscard]] Result<std::optional<IniDoc>> load_ini_if_present(const std::filesystem::path& path);


}  // namespace lrk::settings
