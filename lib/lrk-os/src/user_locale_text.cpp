// The rules that turn what the system holds into a locale name; the same text on every system,
// so that both are tested wherever the tests run.
#include <array>

#include "lrk/os/user_locale.hpp"

namespace lrk::os {

namespace {

// One name in UTF-8, or none when it holds an unpaired surrogate.
std::optional<std::string> utf8_of(std::u16string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> locale_name_from_env(const TextEnvLookup& env) {
  constexpr std::array<std::string_view, 3> variables = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (std::string_view variable : variables) {
    std::optional<std::string> value = env(variable);
    if (!value || value->empty()) continue;
    // The first one set decides, as for the C library; "C" means no user language.
    std::string name = value->substr(0, value->find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    return name;
  }
  return std::nullopt;
}

std::optional<std::string> first_well_formed_language(std::u16string_view names) {
  // An empty name ends the list, also where the system left out the final zero.
  while (!names.empty() && names.front() != u'\0') {
    const std::size_t end = names.find(u'\0');
    if (auto name = utf8_of(names.substr(0, end))) return name;
    if (end == std::u16string_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace lrk::os
