#include "lrk/base/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lrk {
namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

std::string r(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fffd;
  return out;
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubsequenceOnce) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "plain", "plain"},
      {"valid multi-byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
      {"lone continuation", "a\x80z", "a" + r(1) + "z"},
      {"truncated three-byte at end", "a\xE2\x82", "a" + r(1)},
      {"truncated four-byte then ascii", "\xF0\x9F\x8Ez", r(1) + "z"},
      {"overlong two-byte", "\xC0\xAF", r(2)},
      {"overlong three-byte", "\xE0\x80\xAF", r(3)},
      {"surrogate", "\xED\xA0\x80", r(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r(4)},
      {"invalid lead F5", "\xF5", r(1)},
      {"lead interrupted by lead", "\xE2\xC3\xA9", r(1) + "\xC3\xA9"},
      // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
      {"unicode example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
      {"embedded nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lossy_utf8(c.input), c.expected);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"ascii", " \t\r\n\v\fx y\t ", "x y"},
      {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80x\xE2\x80\xAF", "x"},
      {"next line and line separator", "\xC2\x85x\xE2\x80\xA8", "x"},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"all white space", " \xE2\x80\x80 ", ""},
      {"invalid byte is kept", "\xA0x\xC2", "\xA0x\xC2"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.input), c.expected);
  }
}

TEST(ToHex, IsLowerCase) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ(to_hex(bytes), "00ab7fff");
}

TEST(PathText, UtfEightTextAndPathsGoBothWays) {
  // On Windows a plain std::string would be read in the legacy code page instead.
  for (const std::string text : {"plain", "caf\xc3\xa9/\xe2\x82\xac", "\xf0\x9f\x8e\xae.nup", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(path_text(path_from_text(text)), text);
  }
  // Bytes that are not UTF-8 fail neither way: the text shows U+FFFD in their place.
  EXPECT_EQ(path_text(path_from_text("bad\xff")), "bad\xEF\xBF\xBD");
}

TEST(PathText, NamesThatAreNotTextShowReplacementCharacters) {
  // A name from a folder listing need not be text: bytes that are not UTF-8 on POSIX, UTF-16
  // with unpaired surrogates on Windows. What is not text shows as U+FFFD, the rest as it is.
  using Unit = std::filesystem::path::value_type;
  struct Case {
    std::vector<char32_t> units;
    std::string expected;
  };
  const std::string f(fffd);
  const std::string game = "\xF0\x9F\x8E\xAE";
  const std::vector<Case> cases =
      sizeof(Unit) == 1
          ? std::vector<Case>{{{0xFF, '.', 'n'}, f + ".n"},
                              {{'a', 0xC3, 'b'}, "a" + f + "b"},
                              {{0xF0, 0x9F, 0x8E, 0xAE}, game}}
          : std::vector<Case>{{{0xD800, '.', 'n'}, f + ".n"},
                              {{'a', 0xDC00, 'b'}, "a" + f + "b"},
                              {{0xDC00, 0xD800}, r(2)},
                              {{0xD800, 0xD83C, 0xDFAE}, f + game},
                              {{0xD83C, 0xDFAE, 0xD83C}, game + f}};
  for (const Case& c : cases) {
    std::filesystem::path::string_type name;
    for (const char32_t unit : c.units) name.push_back(static_cast<Unit>(unit));
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(path_text(std::filesystem::path(name)), c.expected);
    // Every name here that shows U+FFFD is one that text cannot give back.
    EXPECT_EQ(is_text_path(name), c.expected.find(f) == std::string::npos);
  }
  // An encoded surrogate, as the Windows command line hands over a name that is not text, names
  // that same name: no text either.
  const std::filesystem::path encoded = path_from_text("a\xED\xA0\x80");
  EXPECT_FALSE(is_text_path(encoded));
  if (sizeof(Unit) == 2) {
    const std::filesystem::path::string_type units = {Unit{'a'}, static_cast<Unit>(0xD800)};
    EXPECT_EQ(encoded.native(), units);
  }
  // A name that really holds U+FFFD is text like any other.
  EXPECT_TRUE(is_text_path(path_from_text("a" + f + "b")));
  const std::filesystem::path::string_type bad(
      1, static_cast<Unit>(sizeof(Unit) == 1 ? 0xFF : 0xD800));
  EXPECT_EQ(not_text_path_error("--out", bad),
            "The path given with --out cannot be used because it is not UTF-8 text: " + f);
}

}  // namespace
}  // namespace lrk
