// The settings catalog (catalog.json, compiled in) and the check every value passes before the
// system writes it into a settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"

namespace lrk::settings {

struct Choice {
  std::string value;
};

// One entry of the catalog's "settings" array; the display keys of the pages are skipped.
struct Setting {
  std::string key;              // the game's own key, lower case, unique in the catalog
  std::string section;          // the INI section under which the game files the key
  std::string kind;             // "choice", "toggle", "slider" or "dynamic"
  std::string default_value;    // "default": shown by the pages while no file sets the key
  std::vector<Choice> choices;  // empty when the entry has none
  std::optional<double> min;    // inclusive slider bounds
  std::optional<double> max;
  std::optional<std::string> source;  // dynamic lists: "gpus" or "pads"
};

// The text of catalog.json as compiled into the program.
std::string_view catalog_document();

// Maps a catalog document's "settings" array onto records (other top-level keys skipped).
// Errors: the JSON reader's text.
[[nodiscard]] Result<std::vector<Setting>> parse_catalog(std::string_view document);

// The catalog of a document, by default the compiled-in one. A document that does not parse
// is a broken invariant: throws BrokenInvariant("catalog.json is valid").
std::vector<Setting> load_catalog(std::string_view document = catalog_document());

// The process-wide catalog, built by the first call (other threads wait for it) and read-only
// afterwards. Throws like load_catalog.
const std::vector<Setting>& CATALOG();

// The catalog setting of `key` (compared byte for byte) when `value` is one it accepts. Errors:
// "unknown setting <key>", "<value> is not a valid value for <key>". The result is never null.
[[nodiscard]] Result<const Setting*> validate_setting(std::string_view key, std::string_view value);

// An optional "-", digits, optionally "." and digits; nothing else.
bool is_plain_number(std::string_view text);

// The text after "pad:" of a controller value: 1 to 64 hexadecimal digits, ":", 1 to 3 digits.
bool is_pad_value(std::string_view text);

}  // namespace lrk::settings
