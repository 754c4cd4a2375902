// The user's language and country, for the pages' choice of language.
#pragma once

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

// Cuts the name at every "_" and "-": the language is the first part, the country the first
// later part of two bytes.
SystemLocale locale_from_name(std::string_view name);

// The locale of a locale name as the system gives it: "en-US" stands in for none, and for a name
// that is not UTF-8.
SystemLocale locale_from_system_name(const std::optional<std::string>& name);

// The user's locale, read afresh from the system on every call; en-US when it names none.
SystemLocale system_locale();

// Appends the "system_locale" entry ({"language", "country"} in this order) to `object`.
void write_system_locale(json::Writer& object, const SystemLocale& locale);

}  // namespace lrk::system
