// The release choice and the update check.
#include "lrk/update/release_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "release_server.hpp"

namespace {

using lrk::testing::FakeEnv;
using lrk::testing::ReleaseServer;
using lrk::testing::Route;
using lrk::update::package_asset_name;
using lrk::update::Release;
using lrk::update::UpdateStatus;

// A published release carrying its own package.
Release published(const std::string& tag) {
  // The package stands second, behind an asset of another name, so a choice that looked at the
  // first asset alone would reject each release made here.
  return {tag,
          false,
          {{"notes.txt", "u", 1, std::nullopt}, {package_asset_name(tag), "u", 1, std::nullopt}}};
}

// Each case gives a list in a chosen order and names the winner by tag and by position. The order
// matters for ties: v1.0.0 and 1.0.0 are the same version, and the one further back is taken.
TEST(ChooseRelease, PicksTheHighestQualifyingVersion) {
  Release draft = published("v9.0.0");
  // v9.0.0 is higher than v0.2.0, the release beside it in its case, so it would win if the draft
  // flag were overlooked.
  draft.draft = true;
  Release foreign_package = {
      "v8.0.0", false, {{package_asset_name("v0.2.0"), "u", 1, std::nullopt}}};
  // The asset is named for 7.0.0 while the tag is v7.0.0. The package name keeps the tag's v, so
  // the two differ and the lower v0.3.0 is chosen.
  Release without_v = {"v7.0.0", false, {{package_asset_name("7.0.0"), "u", 1, std::nullopt}}};
  struct Case {
    std::string name;
    std::vector<Release> releases;
    std::optional<std::string> chosen;  // tag
    std::size_t index = 0;              // of the chosen release in the list
  };
  // In the case of the lower-case v, V0.9.0, 0.9 and release-0.9.0 count as no version at all.
  // Otherwise 0.9 would beat the chosen vv0.2.0, whose leading letters are both dropped.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"draft skipped", {published("v0.2.0"), draft}, "v0.2.0", 0},
      {"package of another tag", {foreign_package, published("v0.2.0")}, "v0.2.0", 1},
      {"package name without the v", {without_v, published("v0.3.0")}, "v0.3.0", 1},
      {"only lower-case v is removed",
       {published("V0.9.0"), published("0.9"), published("release-0.9.0"), published("vv0.2.0")},
       "vv0.2.0",
       3},
      {"release above its pre-release",
       {published("0.2.0"), published("0.2.0-beta.1")},
       "0.2.0",
       0},
      {"release above its pre-release, reversed",
       {published("0.2.0-beta.1"), published("0.2.0")},
       "0.2.0",
       1},
      {"equal versions: the later wins", {published("v1.0.0"), published("1.0.0")}, "1.0.0", 1},
      {"build metadata ranks above none",
       {published("0.1.1+build.2"), published("0.1.1")},
       "0.1.1+build.2",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = lrk::update::choose_release(c.releases);
    ASSERT_EQ(choice.has_value(), c.chosen.has_value());
    if (!choice) continue;
    // Compares addresses, not contents: the choice points into the list it was given, so that list
    // must outlive it.
    EXPECT_EQ(choice->release, &c.releases[c.index]);
    EXPECT_EQ(choice->release->tag_name, *c.chosen);
    EXPECT_EQ(choice->version, *lrk::update::tag_version(*c.chosen));
  }
}

// Whole strings are compared, so a changed key order or added white space fails too. A missing
// value is written as null instead of leaving its key out, and quotes inside the error text are
// escaped.
TEST(UpdateStatusJson, WritesAllFourKeysInOrder) {
  EXPECT_EQ(
      lrk::update::write_update_status({"0.1.1", "v0.2.0", true, "Rollback: \"x\""}),
      R"({"current":"0.1.1","latest":"v0.2.0","available":true,"previous_error":"Rollback: \"x\""})");
  EXPECT_EQ(lrk::update::write_update_status(UpdateStatus{}),
            R"({"current":"0.1.1","latest":null,"available":false,"previous_error":null})");
}

class CheckForUpdateTest : public ::testing::Test {
 protected:
  // Serves one published release per tag, each with the package named for that tag, then runs the
  // whole check over the network. Tags go into the JSON unescaped, so they must hold no quote or
  // backslash.
  lrk::Result<UpdateStatus> check(const std::vector<std::string>& tags) {
    std::string list = "[";
    for (const std::string& tag : tags) {
      // The text is just "[" before the first release, so a length above 1 means that one is
      // already there and a comma is due.
      if (list.size() > 1) list += ',';
      list += R"({"tag_name":")" + tag + R"(","draft":false,"assets":[{"name":")" +
              package_asset_name(tag) + R"(","url":"u","size":1}]})";
    }
    server.set_route("/repos/owner/larkspur/releases?per_page=100", Route::ok(list + "]"));
    return lrk::update::check_for_update(server.settings(), env.lookup());
  }

  ReleaseServer server;
  FakeEnv env;
};

// The latest release is reported even when it is no update; available is true only for a version
// above 0.1.1. So 0.1.1-rc.1 ranks below it, and 0.1.1+build.2 above it.
TEST_F(CheckForUpdateTest, ComparesTheChoiceWithTheLaunchersVersion) {
  ASSERT_TRUE(server.started());
  struct Case {
    std::vector<std::string> tags;
    std::optional<std::string> latest;
    bool available;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"v0.1.0"}, "v0.1.0", false},
      {{"0.1.1"}, "0.1.1", false},
      {{"0.1.1-rc.1"}, "0.1.1-rc.1", false},
      {{"0.1.1+build.2"}, "0.1.1+build.2", true},
      {{"v0.1.0", "v0.2.0", "v0.1.5"}, "v0.2.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest.value_or("none"));
    const auto status = check(c.tags);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, (UpdateStatus{"0.1.1", c.latest, c.available, std::nullopt}));
  }
}

TEST_F(CheckForUpdateTest, ReportsTheAppliersErrorOnlyWithAList) {
  ASSERT_TRUE(server.started());
  env.set("LRK_UPDATE_ERROR", "");
  EXPECT_EQ(check({})->previous_error, "");
  env.set("LRK_UPDATE_ERROR", "Update failed: disk full");
  EXPECT_EQ(check({})->previous_error, "Update failed: disk full");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one. Such a value becomes null,
  // while the empty value above stays an empty string.
  env.set("LRK_UPDATE_ERROR", "\xc3\x28");
  EXPECT_EQ(check({})->previous_error, std::nullopt);

  env.set("LRK_UPDATE_ERROR", "Update failed: disk full");
  // The variable still holds a valid message, yet a failed check returns only its own error.
  server.set_route("/repos/owner/larkspur/releases?per_page=100", Route::answer(500));
  const auto status = lrk::update::check_for_update(server.settings(), env.lookup());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "GitHub update check failed (500)");
}

}  // namespace
