// Reading game profiles: the built-in text and the strict rules on keys and numbers.
#include "lrk/nup/profile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lrk::nup {
namespace {

using testing::HasSubstr;

// Checks parse_profile and load_profile by feeding them JSON texts that differ from one valid
// profile in a single respect. ProfileText holds that valid text as separate key-value pieces and
// joins them; a test swaps a piece, parses the result and compares it with expected_profile or
// with a part of the error message. The two digests are 64 equal characters each, so a digest that
// lands under the wrong key is seen at once. The pieces in ProfileText and the values in
// expected_profile must be changed together.
constexpr std::string_view digest_a =
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view digest_b =
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A valid profile whose members can be replaced one at a time.
struct ProfileText {
  std::string title = R"("title": "Game")";
  std::string title_id = R"("title_id": "0100000000010000")";
  std::string ncm_version = R"("ncm_version": 196608)";
  std::string npdm = std::string(R"("npdm_sha256": ")") + std::string(digest_a) + "\"";
  std::string inventory =
      std::string(R"("romfs_inventory": {"algorithm": "x", "files": 7, "sha256": ")") +
      std::string(digest_b) + "\"}";
  std::string modules = std::string(R"("modules": {"sdk": ")") + std::string(digest_a) +
                        R"(", "main": ")" + std::string(digest_b) + "\"}";
  // Empty by default and so left out of the text; a test puts one more key here, which comes last
  // in the object.
  std::string extra;

  std::string text() const {
    std::string out = "{";
    for (const std::string* part :
         {&title, &title_id, &ncm_version, &npdm, &inventory, &modules, &extra}) {
      // Emptying a member removes its key altogether, without a stray comma. This is how the cases
      // for missing fields are made.
      if (part->empty()) continue;
      // The opening brace is one character, so a longer text means that a piece has been written
      // already and a separator is due.
      if (out.size() > 1) out += ", ";
      out += *part;
    }
    return out + "}";
  }
};

GameProfile expected_profile() {
  GameProfile profile;
  profile.title = "Game";
  profile.title_id = "0100000000010000";
  profile.ncm_version = 196608;
  profile.npdm_sha256 = digest_a;
  // The order is algorithm, number of files, digest, the same order that the array form of the
  // inventory uses.
  profile.romfs_inventory = {"x", 7, std::string(digest_b)};
  // The text names sdk first and main second; the container holds them by name, so the order in
  // the text has no effect on the comparison. The module sizes stay empty because the text gives
  // none.
  profile.modules = {{"main", std::string(digest_b)}, {"sdk", std::string(digest_a)}};
  return profile;
}

TEST(Profile, BuiltInTextLoadsWithTheFourModulesInNameOrder) {
  const GameProfile profile = load_profile();
  EXPECT_EQ(profile.ncm_version, 196608u);
  EXPECT_EQ(profile.romfs_inventory.algorithm, "sha256-path-size-content-v1");
  std::vector<std::string> names;
  // Collects the names in the order of iteration, since that order is part of what is checked.
  for (const auto& [name, digest] : profile.modules) names.push_back(name);
  EXPECT_THAT(names, testing::ElementsAre("main", "rtld", "sdk", "subsdk0"));
  // The keys the reader skips are really in the built-in text.
  for (const char* key : {"\"display_version\"", "\"note\"", "\"validation_functions\""}) {
    EXPECT_THAT(std::string(builtin_profile_text()), HasSubstr(key));
  }
}

TEST(Profile, AcceptedTextsReadToTheSameProfile) {
  struct Case {
    std::string_view name;
    ProfileText text;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", {}});
  for (
      const char* extra :
      {R"("note": "x")", R"("display_version": null)",
       R"("validation_functions": [{"module": "main", "address": 4096, "size": 16, "label": "a"}])",
       R"("unknown": {"a": [1, 2.5, true]})", R"("another": -3.5e10)"}) {
    ProfileText text;
    // The piece itself names the case, so a failure shows which extra key was refused.
    text.extra = extra;
    cases.push_back({extra, text});
  }
  ProfileText as_array;
  // The same three values without their keys: the reader takes them by position.
  as_array.inventory =
      std::string(R"("romfs_inventory": ["x", 7, ")") + std::string(digest_b) + "\"]";
  cases.push_back({"inventory as an array", as_array});
  ProfileText repeated_module;
  // The first digest for sdk is "zz", which must be gone from the result. A repeated module name
  // is accepted, unlike a repeated field of the profile itself, which is refused as a duplicate.
  repeated_module.modules = std::string(R"("modules": {"sdk": "zz", "main": ")") +
                            std::string(digest_b) + R"(", "sdk": ")" + std::string(digest_a) +
                            "\"}";
  cases.push_back({"a module given twice keeps the later digest", repeated_module});
  ProfileText reordered;
  // Exchanges the contents of the two members, so text() writes the modules first and the title
  // where the modules were.
  std::swap(reordered.title, reordered.modules);
  cases.push_back({"keys in another order", reordered});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = parse_profile(c.text.text());
    // A fatal check: without a profile the comparison below would have nothing to read, so the
    // first refused text ends the test.
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(*profile, expected_profile());
  }
}

TEST(Profile, NumberLimits) {
  ProfileText text;
  // The largest values that fit: 2^32 - 1 here and 2^64 - 1 for the files. One more in either
  // place is refused in the test of invalid texts.
  text.ncm_version = R"("ncm_version": 4294967295)";
  text.inventory =
      std::string(
          R"("romfs_inventory": {"algorithm": "x", "files": 18446744073709551615, "sha256": ")") +
      std::string(digest_b) + "\"}";
  const auto profile = parse_profile(text.text());
  ASSERT_TRUE(profile.has_value()) << profile.error();
  EXPECT_EQ(profile->ncm_version, 4294967295u);
  EXPECT_EQ(profile->romfs_inventory.files, 18446744073709551615u);
}

TEST(Profile, ModuleSizesAreOptional) {
  ProfileText text;
  // The sizes are keyed like the files they describe, so "main.npdm" may stand here although its
  // digest has a field of its own outside the modules.
  text.extra = R"("module_sizes": {"main": 196704, "main.npdm": 1024})";
  const auto profile = parse_profile(text.text());
  ASSERT_TRUE(profile.has_value()) << profile.error();
  EXPECT_EQ(profile->module_sizes,
            (std::map<std::string, std::uint64_t>{{"main", 196704}, {"main.npdm", 1024}}));
  // Leaving the key out is no error and gives an empty map.
  EXPECT_TRUE(parse_profile(ProfileText().text())->module_sizes.empty());
  // Optional does not mean lenient: a key that is present must hold numbers.
  text.extra = R"("module_sizes": {"main": "big"})";
  const auto refused = parse_profile(text.text());
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), HasSubstr("invalid type"));
}

TEST(Profile, InvalidTextsAreRefusedWithTheReadersDescription) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view error;
  };
  // Takes a pointer to a member, so each row below can name the one piece it replaces; the other
  // pieces stay valid and cannot cause the error. An empty value drops the piece.
  const auto with = [](std::string ProfileText::*member, std::string value) {
    ProfileText text;
    text.*member = std::move(value);
    return text.text();
  };
  // The complete valid text, used for the case in which only the characters after the closing
  // brace are wrong.
  const std::string full = ProfileText{}.text();
  const std::vector<Case> cases = {
      {"npdm_sha256 missing", with(&ProfileText::npdm, ""), "missing field `npdm_sha256`"},
      {"modules missing", with(&ProfileText::modules, ""), "missing field `modules`"},
      {"a fraction", with(&ProfileText::ncm_version, R"("ncm_version": 196608.0)"), "expected u32"},
      {"beyond 32 bits", with(&ProfileText::ncm_version, R"("ncm_version": 4294967296)"),
       "expected u32"},
      {"negative", with(&ProfileText::ncm_version, R"("ncm_version": -1)"), "expected u32"},
      {"a version as text", with(&ProfileText::ncm_version, R"("ncm_version": "196608")"),
       "expected u32"},
      {"files beyond 64 bits",
       with(
           &ProfileText::inventory,
           R"("romfs_inventory": {"algorithm": "x", "files": 18446744073709551616, "sha256": "s"})"),
       "expected u64"},
      {"an inventory key missing",
       with(&ProfileText::inventory, R"("romfs_inventory": {"algorithm": "x", "files": 7})"),
       "missing field `sha256`"},
      {"an inventory array of two", with(&ProfileText::inventory, R"("romfs_inventory": ["x", 7])"),
       "invalid length 2"},
      {"an inventory array of four",
       with(&ProfileText::inventory, R"("romfs_inventory": ["x", 7, "s", "t"])"),
       "invalid length 4"},
      {"a title that is no string", with(&ProfileText::title, R"("title": 5)"), "invalid type"},
      {"a module digest that is no string",
       with(&ProfileText::modules, R"("modules": {"main": 1})"), "invalid type"},
      {"modules as a list", with(&ProfileText::modules, R"("modules": ["main"])"), "invalid type"},
      {"a key given twice", with(&ProfileText::extra, R"("title": "Again")"),
       "duplicate field `title`"},
      {"an inventory key given twice",
       with(&ProfileText::inventory,
            R"("romfs_inventory": {"algorithm": "x", "files": 7, "sha256": "s", "files": 8})"),
       "duplicate field `files`"},
      {"text after the object", full + " {}", "line 1"},
      {"the profile as an array", "[\"Game\"]", "invalid type"},
      {"not JSON", "{\"title\": ", "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = parse_profile(c.text);
    ASSERT_FALSE(profile.has_value());
    EXPECT_THAT(profile.error(), HasSubstr(c.error));
    // Syntax errors and wrong or missing fields alike must tell the position, so this is checked
    // for each row besides its own message.
    EXPECT_THAT(profile.error(), HasSubstr(" at line "));
  }
}

}  // namespace
}  // namespace lrk::nup
