// launcher.json: the player's chosen packages, game folder and launcher preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/base/json.hpp"
#include "lrk/base/result.hpp"

namespace lrk {

// The launcher's preferences, the "ui" member of launcher.json. Field order is key order.
struct UiPrefs {
  std::string language = "auto";  // "auto", or a language the pages offer; any text is kept
  bool close_on_play = false;
  bool check_updates = true;
  std::uint32_t jobs = 0;  // 0: the engine chooses; kept as given, a build uses at most 8
  bool rate_unlock = false;

  friend bool operator==(const UiPrefs&, const UiPrefs&) = default;
};

// The record of launcher.json. Paths are kept as the texts the pages or lrk-cli gave.
struct Config {
  std::optional<std::string> nup;         // the base game package
  std::optional<std::string> update_nup;  // a separate update package
  std::optional<std::string> dlc_nup;     // a separate DLC package
  std::optional<std::string> output;      // the game folder; none: "game" in the data folder
  UiPrefs ui;

  friend bool operator==(const Config&, const Config&) = default;
};

enum class UiPrefsField { Language, CloseOnPlay, CheckUpdates, Jobs, RateUnlock };

// Which preference a key names, compared exactly; none for any other key.
std::optional<UiPrefsField> ui_prefs_field(std::string_view key);

// The record names used in reading errors: "struct Config", "struct UiPrefs".
std::string_view config_type_name();
std::string_view ui_prefs_type_name();

// Reads launcher.json's bytes: one JSON object (or an array of the values in key order), unknown
// keys ignored, missing ones defaulted, a known key given twice refused. The error is
// "<description> at line L column C".
[[nodiscard]] Result<Config> parse_config(std::string_view bytes);

// Reads a "ui" value by the same rules; also used to re-read a patched preference object.
[[nodiscard]] Result<UiPrefs> parse_ui_prefs(const json::Value& value);

// The preferences as a JSON object with the five keys in order.
json::Writer ui_prefs_to_json(const UiPrefs& prefs);
// Adds the entry "ui" to an object being built (the state answer to the pages).
void serialize_ui_entry(json::Writer& object, const UiPrefs& prefs);

// The text save_config writes: two-space indentation, every key present, no final line break.
std::string config_to_json_text(const Config& config);

// Hooks of load_config that tests replace: the clock that names backups and where the
// report of a moved-aside file goes.
struct LoadConfigHooks {
  std::function<std::string()> timestamp;             // default: unix_timestamp()
  std::function<void(std::string_view line)> report;  // default: one line on standard error
};

// Reads launcher.json in the data folder. Never fails: a missing file gives the defaults; a file
// that cannot be read or parsed is renamed to "launcher.json.bad-<unix seconds>[-<n>]", reported
// in one line, and the defaults are used.
Config load_config(const std::filesystem::path& data_dir);
Config load_config(const std::filesystem::path& data_dir, const LoadConfigHooks& hooks);

// Writes launcher.json in the data folder (created when missing) through launcher.json.part and a
// rename. Refuses, writing nothing, when the present file does not parse. The error is the text
// for the player.
[[nodiscard]] Status save_config(const std::filesystem::path& data_dir, const Config& config);

}  // namespace lrk
