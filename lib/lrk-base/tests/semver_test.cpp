// Semantic versions: the grammar, its error texts, precedence and the total order.
#include "lrk/base/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lrk {
namespace {

// A text that fails to parse is recorded with its error, and a default version is returned so that
// the calling loop can finish.
SemVer must_parse(std::string_view text) {
  auto v = parse_semver(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
  return v.value_or(SemVer{});
}

TEST(ParseSemver, AcceptsTheGrammar) {
  struct Case {
    std::string_view text;
    SemVer expected;
  };
  // A leading zero is refused only in pre-release identifiers made of digits alone, so \"0A\" is
  // allowed, and build metadata may hold \"001\". Only the first hyphen after the patch number
  // starts the pre-release part; later ones belong to the identifier, as in \"alpha-1\".
  const std::vector<Case> cases{
      {"0.1.1", {0, 1, 1, "", ""}},
      {"1.2.3-rc.1+build.5", {1, 2, 3, "rc.1", "build.5"}},
      {"1.0.0-alpha-1", {1, 0, 0, "alpha-1", ""}},
      {"1.0.0-0A.0", {1, 0, 0, "0A.0", ""}},
      {"1.0.0+001.-", {1, 0, 0, "", "001.-"}},
      {"1.0.0-x.7.z.92+sha.5114f85", {1, 0, 0, "x.7.z.92", "sha.5114f85"}},
      {"18446744073709551615.0.0", {UINT64_MAX, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SemVer v = must_parse(c.text);
    EXPECT_EQ(v, c.expected);
    // Writing the version out must give back the exact text, leading zeros in the build metadata
    // included.
    EXPECT_EQ(v.to_string(), c.text);
  }
}

TEST(ParseSemver, RefusesWithAClearDescription) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The message quotes the whole input unchanged, even a line feed. The offending character is
  // shown in quotes if it is visible, a multi-byte one such as é as a whole, while a space or a
  // line feed is named by its code point. Each number part may go up to 2^64 - 1; one more is
  // refused.
  const std::vector<Case> cases{
      {"", R"(invalid version "": empty text, expected a version such as 1.2.3)"},
      {"v0.1.1",
       R"(invalid version "v0.1.1": unexpected character 'v' while reading the major version number)"},
      {"0.1",
       R"(invalid version "0.1": unexpected end of text after the minor version number, expected '.')"},
      {"01.2.3", R"(invalid version "01.2.3": invalid leading zero in the major version number)"},
      {"1.2.3 ",
       R"(invalid version "1.2.3 ": unexpected character U+0020 after the patch version number)"},
      {" 1.2.3",
       R"(invalid version " 1.2.3": unexpected character U+0020 while reading the major version number)"},
      {"1.2.x",
       R"(invalid version "1.2.x": unexpected character 'x' while reading the patch version number)"},
      {"1.2.3-", R"(invalid version "1.2.3-": empty identifier in the pre-release identifier)"},
      {"1.2.3-a..b",
       R"(invalid version "1.2.3-a..b": empty identifier in the pre-release identifier)"},
      {"1.2.3-01",
       R"(invalid version "1.2.3-01": invalid leading zero in the pre-release identifier "01")"},
      {"1.2.3-é",
       "invalid version \"1.2.3-é\": unexpected character 'é' in the pre-release identifier"},
      {"1.2.3+", R"(invalid version "1.2.3+": empty identifier in the build metadata)"},
      {"1.2.3+a+b",
       R"(invalid version "1.2.3+a+b": unexpected character '+' after the build metadata)"},
      {"18446744073709551616.0.0",
       R"(invalid version "18446744073709551616.0.0": the major version number exceeds 18446744073709551615)"},
      {"1.2.3-rc\n",
       "invalid version \"1.2.3-rc\n\": unexpected character U+000A after the pre-release "
       "identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_semver(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.error);
  }
}

// Numeric identifiers compare by value (2 before 11) and rank below words, and a list that extends
// another ranks above it. A release follows its pre-releases. Build metadata decides only between
// otherwise equal versions: having none ranks lowest, and 1 comes before 01, equal in value but
// longer.
TEST(SemverOrder, TotalOrderRanksEveryListedVersionAboveThePrevious) {
  // Ascending; every pair is checked both ways, so each neighbour relation and transitivity are
  // exercised.
  const std::vector<std::string_view> ascending{
      "0.9.9",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-11",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0-rc.1+build",
      "1.0.0",
      "1.0.0+1",
      "1.0.0+01",
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+10.a",
      "1.0.0+A",
      "1.0.0+a",
      "1.0.0+a.0",
      "1.0.1",
      "1.2.0",
      "2.0.0",
      "10.0.0",
  };
  std::vector<SemVer> versions;
  for (auto text : ascending) versions.push_back(must_parse(text));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      SCOPED_TRACE(std::string(ascending[i]) + " vs " + std::string(ascending[j]));
      // Comparing the indexes gives the expected answer, since the list is ascending. Insert a new
      // entry at its exact rank, and never one equal to another entry.
      EXPECT_EQ(versions[i] <=> versions[j], i <=> j);
      // Equality has to agree with the ordering, so versions that differ only in build metadata,
      // such as +1 and +01, are unequal.
      EXPECT_EQ(versions[i] == versions[j], i == j);
    }
  }
}

// compare_precedence() can call two versions equal that == tells apart, so the two must not be
// swapped for each other.
TEST(SemverOrder, PrecedenceIgnoresBuildMetadata) {
  EXPECT_EQ(compare_precedence(must_parse("1.0.0+a"), must_parse("1.0.0+b")),
            std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(must_parse("1.0.0"), must_parse("1.0.0+0")),
            std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(must_parse("1.0.0-rc.1+z"), must_parse("1.0.0")),
            std::strong_ordering::less);
  // The total order still tells them apart: a release tagged with build metadata is newer.
  EXPECT_GT(must_parse("0.1.1+build.2"), must_parse("0.1.1"));
  EXPECT_NE(must_parse("1.0.0+a"), must_parse("1.0.0+b"));
}

}  // namespace
}  // namespace lrk
