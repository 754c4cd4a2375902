// The user's locale from the environment, cut into language and country.
#include "lrk/system/locale.hpp"

#include <vector>

#include "lrk/base/text.hpp"
#include "lrk/os/environment.hpp"

namespace lrk::system {

std::optional<std::string> locale_name_from_env(const EnvReader& env) {
  for (std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = env(variable);
    if (!value || value->empty()) continue;
    // The first one set decides, as for the C library; "C" means no user language.
    std::string name = value->substr(0, value->find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX" || !is_valid_utf8(name)) {
      return std::nullopt;
    }
    return name;
  }
  return std::nullopt;
}

SystemLocale locale_from_name(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto cut = name.find_first_of("_-");
    parts.push_back(name.substr(0, cut));
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  SystemLocale locale;
  for (char c : parts.front()) {
    locale.language.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() != 2) continue;
    for (char c : parts[i]) {
      locale.country.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    break;
  }
  return locale;
}

SystemLocale system_locale(const EnvReader& env) {
  return locale_from_name(locale_name_from_env(env).value_or("en-US"));
}

SystemLocale system_locale() {
  return system_locale([](std::string_view name) { return os::get_env(name); });
}

void write_system_locale(json::Writer& object, const SystemLocale& locale) {
  json::Writer entry = json::Writer::object();
  entry["language"] = locale.language;
  entry["country"] = locale.country;
  object["system_locale"] = std::move(entry);
}

}  // namespace lrk::system
