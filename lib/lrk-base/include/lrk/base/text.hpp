// Text from untrusted bytes: lossy UTF-8 decoding, Unicode white-space trimming, hexadecimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lrk {

// Valid UTF-8 passes unchanged; each maximal invalid subsequence becomes one U+FFFD
// (the Unicode "maximal subpart" rule, as browsers decode).
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property from UTF-8
// text; invalid bytes are never white space.
std::string_view trim_white_space(std::string_view text);
bool is_white_space(char32_t c);

// Lower-case hexadecimal digits of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace lrk
