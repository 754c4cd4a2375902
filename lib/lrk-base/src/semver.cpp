// Semantic versions: a strict parser and the orderings built on identifier comparison.
#include "lrk/base/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "lrk/base/text.hpp"

namespace lrk {

namespace {

// Turns text into a SemVer and orders two of them. Parser walks the text once from left to right
// with a single cursor: three numbers joined by dots, then an optional pre-release list after '-',
// then optional build metadata after '+', and the first problem ends the parse with an error that
// quotes the input. The lists are checked piece by piece but stored as one dotted string, which
// the comparison functions split again. Ordering goes from the numbers to the pre-release and, in
// operator<=> alone, on to the build metadata.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// The character at `at` as the error shows it: printable ASCII in quotes, anything else as the
// code point, so that an error text never carries broken UTF-8 or control characters.
std::string character_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The range starts at 0x21, so a space is shown as U+0020 rather than as an invisible character
  // in quotes.
  if (byte >= 0x21 && byte < 0x7f) return fmt::format("'{}'", text[at]);
  if (byte < 0x80) return fmt::format("U+{:04X}", byte);
  // The lead byte gives the length of the sequence; substr stops at the end of the text, and
  // lossy_utf8 replaces whatever is malformed or cut off.
  const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
  return fmt::format("'{}'", lossy_utf8(text.substr(at, length)));
}

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  Result<SemVer> parse() {
    if (m_text.empty()) return error("empty text, expected a version such as 1.2.3");
    SemVer version;
    auto major = number("major");
    if (!major) return std::unexpected(std::move(major.error()));
    if (auto dot = expect_dot("major"); !dot) return std::unexpected(std::move(dot.error()));
    auto minor = number("minor");
    if (!minor) return std::unexpected(std::move(minor.error()));
    if (auto dot = expect_dot("minor"); !dot) return std::unexpected(std::move(dot.error()));
    auto patch = number("patch");
    if (!patch) return std::unexpected(std::move(patch.error()));
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;

    // At the end of the text peek() is empty and equals no character, so no separate bounds check
    // is needed.
    if (peek() == '-') {
      ++m_at;
      auto pre = identifiers("pre-release identifier", true);
      if (!pre) return std::unexpected(std::move(pre.error()));
      version.pre = std::move(*pre);
    }
    // Since '-' is tested first and is also an identifier character, 1.2.3+b-1 has the build
    // metadata "b-1" and no pre-release.
    if (peek() == '+') {
      ++m_at;
      auto build = identifiers("build metadata", false);
      if (!build) return std::unexpected(std::move(build.error()));
      version.build = std::move(*build);
    }
    if (m_at < m_text.size()) {
      // identifiers() never succeeds with empty text, so a non-empty field shows which part was
      // read last.
      return error(fmt::format("unexpected character {} after the {}", character_at(m_text, m_at),
                               !version.build.empty() ? "build metadata"
                               : !version.pre.empty() ? "pre-release identifier"
                                                      : "patch version number"));
    }
    return version;
  }

 private:
  std::optional<char> peek() const {
    if (m_at >= m_text.size()) return std::nullopt;
    return m_text[m_at];
  }

  std::unexpected<std::string> error(std::string_view description) const {
    return fail(fmt::format("invalid version \"{}\": {}", lossy_utf8(m_text), description));
  }

  Result<std::uint64_t> number(std::string_view part) {
    const std::size_t start = m_at;
    while (m_at < m_text.size() && is_digit(m_text[m_at])) ++m_at;
    const std::string_view digits = m_text.substr(start, m_at - start);
    if (digits.empty()) {
      if (start >= m_text.size()) {
        return error(
            fmt::format("unexpected end of text while reading the {} version number", part));
      }
      return error(fmt::format("unexpected character {} while reading the {} version number",
                               character_at(m_text, start), part));
    }
    // A lone "0" is valid; "01" is not.
    if (digits.size() > 1 && digits.front() == '0') {
      return error(fmt::format("invalid leading zero in the {} version number", part));
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. With value
      // 1844674407370955161, digit 5 still fits and gives exactly UINT64_MAX, while digit 6 lowers
      // the limit to 1844674407370955160 and is refused.
      if (value > (UINT64_MAX - digit) / 10) {
        return error(fmt::format("the {} version number exceeds {}", part, UINT64_MAX));
      }
      value = value * 10 + digit;
    }
    return value;
  }

  Status expect_dot(std::string_view after) {
    if (peek() == '.') {
      ++m_at;
      return {};
    }
    if (m_at >= m_text.size()) {
      return error(
          fmt::format("unexpected end of text after the {} version number, expected '.'", after));
    }
    return error(fmt::format("unexpected character {} after the {} version number, expected '.'",
                             character_at(m_text, m_at), after));
  }

  // Dot-separated identifiers up to "+" or the end. Numeric pre-release identifiers may not
  // start with a zero; build identifiers may.
  Result<std::string> identifiers(std::string_view what, bool numeric_without_leading_zero) {
    const std::size_t start = m_at;
    for (;;) {
      const std::size_t id_start = m_at;
      while (m_at < m_text.size() && is_identifier_char(m_text[m_at])) ++m_at;
      const std::string_view id = m_text.substr(id_start, m_at - id_start);
      // Reached by "1.2.3-", "1.2.3-a..b" and "1.2.3-+b", which report an empty identifier; a
      // foreign character, as in "1.2.3-_", is named instead.
      if (id.empty()) {
        if (m_at < m_text.size() && m_text[m_at] != '.' && m_text[m_at] != '+') {
          return error(
              fmt::format("unexpected character {} in the {}", character_at(m_text, m_at), what));
        }
        return error(fmt::format("empty identifier in the {}", what));
      }
      if (numeric_without_leading_zero && is_numeric(id) && id.size() > 1 && id.front() == '0') {
        return error(fmt::format("invalid leading zero in the {} \"{}\"", what, id));
      }
      if (peek() != '.') break;
      // Once a dot is consumed another identifier must follow, so a trailing dot fails on the next
      // round.
      ++m_at;
    }
    return std::string(m_text.substr(start, m_at - start));
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

// Digits-only identifiers by value, leading zeros ignored; equal values order the longer text
// higher, so that different texts never compare equal.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  const std::string_view va = significant(a);
  const std::string_view vb = significant(b);
  // Without leading zeros, more digits mean a larger value, so numbers of any length compare
  // without conversion or overflow: "007" against "10" is one digit against two.
  if (auto c = va.size() <=> vb.size(); c != 0) return c;
  // At equal length, character order is numeric order.
  if (auto c = va <=> vb; c != 0) return c;
  return a.size() <=> b.size();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_numeric(a);
  const bool nb = is_numeric(b);
  if (na && nb) return compare_numeric(a, b);
  // A numeric identifier ranks below one with a letter or hyphen, so "99" comes before "a".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;  // ASCII order
}

// Dot-separated identifier lists; when the shared identifiers are equal, fewer ranks lower.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  for (;;) {
    const std::size_t ea = a.find('.');
    const std::size_t eb = b.find('.');
    // For the last identifier find gives npos, and substr then takes all that remains.
    if (auto c = compare_identifier(a.substr(0, ea), b.substr(0, eb)); c != 0) return c;
    const bool more_a = ea != std::string_view::npos;
    const bool more_b = eb != std::string_view::npos;
    // false orders before true: "alpha" against "alpha.1" gives less, and two lists ending
    // together are equal.
    if (!more_a || !more_b) return more_a <=> more_b;
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  // A release ranks above its pre-releases.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  return compare_identifiers(a, b);
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  // Without build metadata ranks below with it.
  if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
  return compare_identifiers(a, b);
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

// The result owns its strings, so the text need not outlive the call.
Result<SemVer> parse_semver(std::string_view text) { return Parser(text).parse(); }

// Build metadata is left out: 1.0.0+a and 1.0.0+b come out equal here, but not under operator<=>.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_pre(a.pre, b.pre);
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  return compare_build(a.build, b.build);
}

}  // namespace lrk
