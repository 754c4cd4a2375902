// Lossy UTF-8 decoding, Unicode white-space trimming and hexadecimal text.
#include "lrk/base/text.hpp"

#include <type_traits>

namespace lrk {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: the bytes at this position do not start a valid sequence
};

// Decodes one well-formed sequence at `pos`, with the byte ranges of the Unicode table of
// well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
Decoded decode_one(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07u;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (pos + i >= bytes.size()) return {0, 0};
    const unsigned char b = byte(pos + i);
    if (b < lower || b > upper) return {0, 0};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, needed + 1};
}

// Length of the maximal prefix of an ill-formed sequence at `pos` (at least 1): the bytes that
// could still have begun a valid sequence count as one unit and get one replacement character.
std::size_t maximal_invalid_prefix(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 1;
  }
  std::size_t length = 1;
  for (std::size_t i = 1; i <= needed && pos + i < bytes.size(); ++i) {
    const unsigned char b = byte(pos + i);
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Decoded d = decode_one(bytes, pos);
    if (d.length != 0) {
      out.append(bytes.substr(pos, d.length));
      pos += d.length;
    } else {
      out.append(replacement);
      pos += maximal_invalid_prefix(bytes, pos);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Decoded d = decode_one(bytes, pos);
    if (d.length == 0) return false;
    pos += d.length;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_one(text, begin);
    if (d.length == 0 || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
      --start;
    }
    const Decoded d = decode_one(text, start);
    if (d.length != end - start || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

namespace {

// UTF-8 text of a path's native string, in the form this system keeps it in; only one of the
// two is used on each system.
[[maybe_unused]] std::string native_text(const std::string& native) { return lossy_utf8(native); }

[[maybe_unused]] std::string native_text(const std::wstring& native) {
  // UTF-16 names: an unpaired surrogate becomes U+FFFD.
  std::string text;
  text.reserve(native.size());
  for (std::size_t i = 0; i < native.size(); ++i) {
    const auto unit = static_cast<char32_t>(native[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < native.size()) {
      const auto low = static_cast<char32_t>(native[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(text, unit >= 0xD800 && unit < 0xE000 ? char32_t{0xFFFD} : unit);
  }
  return text;
}

// A path of UTF-8 text for a system whose paths hold Char units.
template <class Char>
std::filesystem::path path_of_text(std::string_view text) {
  if constexpr (std::is_same_v<Char, char>) {
    return std::filesystem::path(std::string(text));
  } else {
    std::basic_string<Char> units;
    // The library throws on invalid UTF-8 when it converts to UTF-16.
    const auto append_valid = [&units](std::string_view part) {
      const std::string valid = lossy_utf8(part);
      units += std::filesystem::path(
                   std::u8string_view(reinterpret_cast<const char8_t*>(valid.data()), valid.size()))
                   .native();
    };
    // An encoded surrogate (ED A0..BF 80..BF) is how a command line name that is not text comes:
    // it becomes that surrogate again, so the name stays the same and is known as no text.
    std::size_t start = 0;
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
      if (byte(at) != 0xED || byte(at + 1) < 0xA0 || byte(at + 1) > 0xBF || byte(at + 2) < 0x80 ||
          byte(at + 2) > 0xBF) {
        continue;
      }
      append_valid(text.substr(start, at - start));
      units.push_back(
          static_cast<Char>(0xD000 | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F)));
      start = at + 3;
      at += 2;
    }
    append_valid(text.substr(start));
    return std::filesystem::path(std::move(units));
  }
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return native_text(path.native()); }

std::filesystem::path path_from_text(std::string_view text) {
  return path_of_text<std::filesystem::path::value_type>(text);
}

bool is_text_path(const std::filesystem::path& path) {
  return path_from_text(path_text(path)).native() == path.native();
}

std::string not_text_path_error(std::string_view option, const std::filesystem::path& path) {
  std::string text = "The path given with ";
  text += option;
  text += " cannot be used because it is not UTF-8 text: ";
  text += path_text(path);
  return text;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace lrk
