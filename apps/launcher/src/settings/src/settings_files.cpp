// Which settings file is in effect, and reading, writing, resetting and merging its settings.
#include "lrk/settings/settings_files.hpp"

#include <system_error>
#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/file.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/settings/catalog.hpp"

namespace lrk::settings {
namespace {

namespace fs = std::filesystem;

// The closing words "nothing was changed" are a promise the callers keep: the functions here that
// save do every load first and return on this error before their first save.
std::string could_not_read(const fs::path& path, std::string_view why) {
  return path_text(path) + " could not be read (" + std::string(why) + "): nothing was changed";
}

SettingsMap values_or_empty(const fs::path& path) {
  auto doc = ini::ini_load(path);
  if (!doc) return {};
  return ini::ini_values(*doc);
}

}  // namespace

fs::path pending_settings_path(const Paths& paths) {
  return paths.data_dir / names::sorel_pending_ini;
}

// The choice depends on the build folder alone. Once that folder exists the answer is its
// sorel.ini, even if that file has yet to be written.
fs::path settings_file_path(const Paths& paths, const Config& config) {
  const fs::path build = build_dir(game_dir(config, paths));
  if (is_folder(build)) return build / names::sorel_ini;
  return pending_settings_path(paths);
}

SettingsMap read_settings(const Paths& paths, const Config& config) {
  // Pending values go in first and the file in effect overwrites them, so sorel.ini wins for a key
  // held by both. Without a build folder both paths are the pending file, and the second pass
  // changes nothing.
  SettingsMap values = values_or_empty(pending_settings_path(paths));
  for (auto& [key, value] : values_or_empty(settings_file_path(paths, config))) {
    values.insert_or_assign(key, std::move(value));
  }
  return values;
}

Status write_setting(const Paths& paths, const Config& config, std::string_view key,
                     std::string_view value) {
  // Validation comes before any file is touched. It also yields the catalog entry, whose section
  // is handed to ini_set along with the value.
  auto setting = validate_setting(key, value);
  if (!setting) return fail(std::move(setting.error()));
  const fs::path path = settings_file_path(paths, config);
  auto doc = load_ini_checked(path);
  if (!doc) return fail(std::move(doc.error()));
  ini::ini_set(*doc, key, value, (*setting)->section);
  return ini::ini_save(*doc, path);
}

Status clear_settings(const Paths& paths, const Config& config, std::span<const std::string> keys) {
  std::vector<fs::path> candidates = {settings_file_path(paths, config)};
  // Without a build folder both paths are equal, and the check keeps the same file from being
  // loaded and saved twice.
  if (fs::path pending = pending_settings_path(paths); pending != candidates.front()) {
    candidates.push_back(std::move(pending));
  }
  // Every load before any save, so that a file that cannot be read leaves both unchanged.
  std::vector<std::pair<fs::path, IniDoc>> loaded;
  for (const fs::path& path : candidates) {
    auto doc = load_ini_if_present(path);
    if (!doc) return fail(std::move(doc.error()));
    // An absent file is skipped, so clearing does not create one.
    if (*doc) loaded.emplace_back(path, std::move(**doc));
  }
  for (auto& [path, doc] : loaded) {
    for (const std::string& key : keys) {
      // Only exact catalog keys are removed. Any other name in keys is passed over and its line
      // stays in the file.
      for (const Setting& setting : CATALOG()) {
        if (setting.key == key) {
          ini::ini_remove(doc, key);
          break;
        }
      }
    }
  }
  for (const auto& [path, doc] : loaded) {
    if (auto saved = ini::ini_save(doc, path); !saved) return saved;
  }
  return {};
}

Status apply_pending_settings(const Paths& paths, const Config& config) {
  const fs::path pending_path = pending_settings_path(paths);
  auto pending = load_ini_if_present(pending_path);
  if (!pending) return fail(std::move(pending.error()));
  if (!*pending) return {};

  const fs::path build = build_dir(game_dir(config, paths));
  // Without a build folder the pending file waits for a later build.
  if (!is_folder(build)) return {};
  const fs::path target_path = build / names::sorel_ini;
  auto target = load_ini_checked(target_path);
  if (!target) return fail(std::move(target.error()));

  for (const auto& [key, value] : ini::ini_values(**pending)) {
    auto setting = validate_setting(key, value);
    // A pending value that fails validation is dropped without an error, and is gone for good once
    // the pending file is removed below.
    if (setting) ini::ini_set(*target, key, value, (*setting)->section);
  }
  // The save must succeed before the pending file is deleted, or the settings would exist in
  // neither file.
  if (auto saved = ini::ini_save(*target, target_path); !saved) return saved;

  std::error_code error;
  fs::remove(pending_path, error);
  if (error) return fail(io_error_text(error));
  return {};
}

Result<IniDoc> load_ini_checked(const fs::path& path) {
  auto doc = ini::ini_load(path);
  if (!doc) return fail(could_not_read(path, doc.error()));
  return std::move(*doc);
}

Result<std::optional<IniDoc>> load_ini_if_present(const fs::path& path) {
  // Existence is asked separately because load_ini_checked gives an empty document for a missing
  // file, while callers here need to tell "absent" from "empty". A failed query is an error, not
  // an absence.
  const auto exists = os::path_exists(path);
  if (!exists) return fail(could_not_read(path, io_error_text(exists.error())));
  if (!*exists) return std::nullopt;
  auto doc = load_ini_checked(path);
  if (!doc) return fail(std::move(doc.error()));
  return std::optional<IniDoc>(std::move(*doc));
}

}  // namespace lrk::settings
