// The user's locale as the system names it, cut into language and country.
#include "lrk/system/locale.hpp"

#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/os/user_locale.hpp"

namespace lrk::system {

// Turns the system's locale name into a lower-case language and an upper-case country, with a
// fixed fallback, and writes the pair into a JSON object.
SystemLocale locale_from_name(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto cut = name.find_first_of("_-");
    // Runs at least once, even for an empty name, so parts.front() below always exists.
    parts.push_back(name.substr(0, cut));
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  SystemLocale locale;
  for (char c : parts.front()) {
    locale.language.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // "zh-Hant-TW" skips the four-byte "Hant" and gives TW; "it_IT.UTF-8" gives no country, since
  // its later parts are "IT.UTF" and "8".
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() != 2) continue;
    for (char c : parts[i]) {
      locale.country.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    break;
  }
  return locale;
}

SystemLocale locale_from_system_name(const std::optional<std::string>& name) {
  constexpr std::string_view fallback = "en-US";
  // An empty name is not replaced: it gives an empty language and country.
  if (!name || !is_valid_utf8(*name)) return locale_from_name(fallback);
  return locale_from_name(*name);
}

SystemLocale system_locale() { return locale_from_system_name(os::user_locale_name()); }

void write_system_locale(json::Writer& object, const SystemLocale& locale) {
  json::Writer entry = json::Writer::object();
  entry["language"] = locale.language;
  entry["country"] = locale.country;
  object["system_locale"] = std::move(entry);
}

}  // namespace lrk::system
