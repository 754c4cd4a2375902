// Text from untrusted bytes: lossy UTF-8 decoding, Unicode white-space trimming, hexadecimal.
#pragma once

#include <cstdint>
#include <filesystem>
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

// A path as UTF-8 text for messages and records: bytes that are not UTF-8 (POSIX) and unpaired
// surrogates (Windows) become U+FFFD; nothing fails.
std::string path_text(const std::filesystem::path& path);

// Whether path_text gives back exactly this path: every byte is UTF-8 (POSIX), no surrogate is
// unpaired (Windows). Only such a path can be recorded as text and found again.
bool is_text_path(const std::filesystem::path& path);

// The refusal of a path given with `option` that is no text path: "The path given with <option>
// cannot be used because it is not UTF-8 text: <path, U+FFFD for what is not>".
std::string not_text_path_error(std::string_view option, const std::filesystem::path& path);

// The path that UTF-8 text names: the bytes as they are on POSIX, UTF-16 on Windows (where
// invalid bytes become U+FFFD first, but for an encoded surrogate, ED A0..BF 80..BF, which
// becomes that unpaired surrogate: how the command line hands over a name that is not text). A
// plain std::string would be read in the system's legacy code page on Windows instead.
std::filesystem::path path_from_text(std::string_view text);

// Appends the UTF-8 form of one code point (surrogates are written as they are; callers that
// must not write them replace them first).
void append_utf8(std::string& out, char32_t cp);

// Lower-case hexadecimal digits of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace lrk
