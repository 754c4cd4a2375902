// The user's language and country, for the pages' choice of language.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/base/json.hpp"

namespace lrk::system {

// JSON keys in field order.
struct SystemLocale {
  std::string language;  // first part of the locale name, ASCII lower case; may be ""
  std::string country;   // first later part of exactly two bytes, ASCII upper case; or ""

  friend bool operator==(const SystemLocale&, const SystemLocale&) = default;
};

// Reads one environment variable; none when it is not set.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

// The locale name that the environment gives the user's messages: the first non-empty value of
// LC_ALL, LC_MESSAGES and LANG, without its ".codeset" and "@modifier" ("it_IT.UTF-8" gives
// "it_IT"). None when that value is "C" or "POSIX", is not valid UTF-8, or when none is set.
std::optional<std::string> locale_name_from_env(const EnvReader& env);

// Cuts the name at every "_" and "-": the language is the first part, the country the first
// later part of two bytes.
SystemLocale locale_from_name(std::string_view name);

// The user's locale, read afresh on every call; "en-US" when the environment names none.
SystemLocale system_locale();
SystemLocale system_locale(const EnvReader& env);

// Appends the "system_locale" entry ({"language", "country"} in this order) to `object`.
void write_system_locale(json::Writer& object, const SystemLocale& locale);

}  // namespace lrk::system
