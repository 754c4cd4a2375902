// The text rules of the system facts that are the same on every system: the Windows version
// text, os-release and /proc/cpuinfo reading.
#include <charconv>
#include <system_error>

#include "lrk/os/os_info.hpp"

namespace lrk::os {

namespace {

// Works only on text the caller has already read, so nothing here touches a file or the system.
// The os-release and cpuinfo readers pass their input through for_each_line and trim what they
// compare, and unquote turns the raw PRETTY_NAME value into its final form. The functions share no
// state and can be called in any order.
std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// One value of a shell-style assignment: quotes removed, backslash escapes inside double
// quotes resolved, as os-release(5) describes.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      char c = inner[i];
      if (c == '\\' && i + 1 < inner.size()) {
        char next = inner[i + 1];
        // A backslash before any other character stays in the text, so \n remains two characters.
        if (next == '"' || next == '\\' || next == '$' || next == '`') {
          out.push_back(next);
          ++i;
          continue;
        }
      }
      out.push_back(c);
    }
    return out;
  }
  return std::string(value);
}

// Passes views into text without the newline. Empty lines count, but a closing newline adds none:
// "a\n\nb\n" gives "a", "" and "b".
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    auto end = text.find('\n');
    fn(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string windows_version_text(std::string_view build_text, std::optional<std::uint32_t> major) {
  std::uint32_t shown = major.value_or(0);
  std::string_view digits = build_text;
  // from_chars accepts no plus sign, so it is skipped for parsing only; the brackets still show
  // build_text unchanged.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (all_digits) {
    std::uint32_t build = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
    // Windows 11 still reports major version 10, so the build decides: "22631" with major 10 gives
    // "11 (22631)", "19045" gives "10 (19045)". A number too big for 32 bits keeps the given
    // major.
    if (error == std::errc() && end == digits.data() + digits.size() && build >= 22000) shown = 11;
  }
  std::string text = std::to_string(shown);
  text += " (";
  text += build_text;
  text += ")";
  return text;
}

std::optional<std::string> os_release_pretty_name(std::string_view text) {
  std::optional<std::string> found;
  for_each_line(text, [&](std::string_view line) {
    line = trim_ascii(line);
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.substr(0, key.size()) != key) return;
    // A later assignment replaces an earlier one, as in the shell.
    found = unquote(line.substr(key.size()));
  });
  // An empty last assignment counts as no name, even when an earlier one had text.
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::vector<std::string> cpuinfo_model_names(std::string_view text) {
  std::vector<std::string> names;
  for_each_line(text, [&](std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // The key is padded with a tab before the colon, hence the trim.
    if (trim_ascii(line.substr(0, colon)) != "model name") return;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // Repeated names are kept, in file order.
    names.emplace_back(value);
  });
  return names;
}

}  // namespace lrk::os
