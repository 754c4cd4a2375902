// The release list: strict record reading, and what each answer of the API becomes.
#include "lrk/update/release_list.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "release_server.hpp"

namespace {

using lrk::testing::FakeEnv;
using lrk::testing::ReleaseServer;
using lrk::testing::Route;
using lrk::update::Asset;
using lrk::update::parse_release_list;
using lrk::update::Release;

// A record may be an object with its keys in any order or an array with its values in a fixed
// order: tag, draft, assets for a release and name, url, size, digest for an asset. A digest that
// is null and one that is left out both become no value. The first size is the largest that 64
// bits hold.
TEST(ReleaseList, ReadsReleasesAndAssetsSkippingOtherKeys) {
  const auto list = parse_release_list(R"( [
    {"url": "ignored", "tag_name": "v0.2.0", "author": {"login": "x", "ids": [1, {"a": null}]},
     "draft": false, "prerelease": true,
     "assets": [{"name": "a.zip", "url": "https://api/a/1", "size": 18446744073709551615,
                 "digest": "sha256:00", "uploader": {"site_admin": false}},
                {"name": "b.zip", "url": "https://api/a/2", "size": 0, "digest": null},
                {"name": "c.zip", "url": "https://api/a/3", "size": 5}]},
    ["v0.1.0", true, [["d.zip", "https://api/a/4", 7, null]]]
  ] )");
  ASSERT_TRUE(list) << list.error();
  const std::vector<Release> expected = {
      {"v0.2.0",
       false,
       {{"a.zip", "https://api/a/1", 18446744073709551615u, "sha256:00"},
        {"b.zip", "https://api/a/2", 0, std::nullopt},
        {"c.zip", "https://api/a/3", 5, std::nullopt}}},
      {"v0.1.0", true, {{"d.zip", "https://api/a/4", 7, std::nullopt}}},
  };
  EXPECT_EQ(*list, expected);
  EXPECT_EQ(parse_release_list("[]"), std::vector<Release>{});
}

// The tag and the draft flag are required, and null does not stand for false. A key given twice is
// refused instead of letting one of its values win, and a release written as an array needs
// exactly three values. Text after the closing bracket spoils the list as well.
TEST(ReleaseList, RefusesListsThatBreakTheRules) {
  const std::string asset = R"({"name":"a","url":"u","size":1})";
  const std::string release_start = R"({"tag_name":"v1","draft":false,"assets":[)";
  const std::pair<std::string, std::string> cases[] = {
      {"draft missing", R"([{"tag_name":"v1","assets":[]}])"},
      {"draft null", R"([{"tag_name":"v1","draft":null,"assets":[]}])"},
      {"tag not a string", R"([{"tag_name":1,"draft":false,"assets":[]}])"},
      {"tag twice", R"([{"tag_name":"v1","tag_name":"v2","draft":false,"assets":[]}])"},
      {"assets not a list", R"([{"tag_name":"v1","draft":false,"assets":{}}])"},
      {"negative size", release_start + R"({"name":"a","url":"u","size":-1}]}])"},
      {"fractional size", release_start + R"({"name":"a","url":"u","size":1.5}]}])"},
      {"size as text", release_start + R"({"name":"a","url":"u","size":"1"}]}])"},
      {"size beyond 64 bits",
       release_start + R"({"name":"a","url":"u","size":18446744073709551616}]}])"},
      {"url missing", release_start + R"({"name":"a","size":1}]}])"},
      {"digest not text", release_start + R"({"name":"a","url":"u","size":1,"digest":5}]}])"},
      {"asset array of three", release_start + R"(["a","u",1]]}])"},
      {"release array of two", R"([["v1",false]])"},
      {"release array of four", R"([["v1",false,[],1]])"},
      {"not a list", "{}"},
      {"something after the list", "[] []"},
      {"an HTML page", "<html><body>Rate limited</body></html>"},
      {"cut short", "[" + release_start + asset},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    // Only the refusal is checked here; the wording of the parser's error is left open.
    EXPECT_FALSE(parse_release_list(body));
  }
}

class FetchReleasesTest : public ::testing::Test {
 protected:
  // Sets the route, builds a new client from the current settings and fetches the list. A test can
  // thus change a time-out or the address between two calls, and it takes effect on the next one.
  lrk::Result<std::vector<Release>> fetch(Route route) {
    server.set_route(list_path, std::move(route));
    auto client = lrk::update::release_client(settings, FakeEnv().lookup());
    // Passes a failure to build the client on as the result of the fetch, so a test sees one error
    // whichever of the two steps failed.
    if (!client) return lrk::fail(client.error());
    return lrk::update::fetch_releases(*client);
  }

  ReleaseServer server;
  // Initialized from the server, so it must stay declared after it. It is a copy that tests may
  // change without touching the server's own settings.
  lrk::update::ReleaseSettings settings = server.settings();
  const std::string list_path = "/repos/owner/larkspur/releases?per_page=100";
};

// The status decides before the body is read: "[]" is a valid list, but with 401 or 403 it still
// ends in an error. 401 and 404 share the message about credentials, since GitHub also answers 404
// for a private repository the caller may not see. The other failures name their status.
TEST_F(FetchReleasesTest, TurnsEachAnswerIntoTheListOrOneMessage) {
  ASSERT_TRUE(server.started());
  const std::string credentials =
      "GitHub could not access the releases. Check your GitHub credentials and try again.";
  const std::string invalid = "GitHub returned an invalid release list";
  // One valid array of 3 MiB: cut at 2 MiB it no longer parses.
  const std::string large = R"([{"tag_name":"v1","draft":false,"assets":[],"body":")" +
                            std::string(3 << 20, 'x') + R"("}])";
  struct Case {
    std::string name;
    Route route;
    std::string error;  // "" for the list below
  };
  const Case cases[] = {
      {"empty list", Route::ok(" [] "), ""},
      {"a release", Route::ok(R"([{"tag_name":"v1","draft":false,"assets":[]}])"), ""},
      {"401", Route::answer(401, "[]"), credentials},
      {"404", Route::answer(404), credentials},
      {"403", Route::answer(403, "[]"), "GitHub update check failed (403)"},
      {"500", Route::answer(500), "GitHub update check failed (500)"},
      {"599", Route::answer(599), "GitHub update check failed (599)"},
      {"an HTML page", Route::ok("<html>busy</html>"), invalid},
      {"3 MiB", Route::ok(large), invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = fetch(c.route);
    // An empty error marks the cases that must succeed; for these only the success is checked, not
    // the content.
    if (c.error.empty()) {
      EXPECT_TRUE(list) << list.error();
    } else {
      ASSERT_FALSE(list);
      EXPECT_EQ(list.error(), c.error);
    }
  }
  // Checks once that the content gets through as well. The temporary result lives until the end of
  // the whole statement, so the reference into it stays valid for the comparison.
  EXPECT_EQ(fetch(Route::ok(R"([{"tag_name":"v1","draft":false,"assets":[]}])"))->at(0).tag_name,
            "v1");
}

// An answer that comes too late and a server that cannot be reached give the same message. A
// transfer that breaks off halfway keeps its own error text.
TEST_F(FetchReleasesTest, ReportsAnAnswerThatNeverComesOrBreaksOff) {
  ASSERT_TRUE(server.started());
  const std::string unreachable = "Could not reach GitHub. Check your connection and try again.";
  settings.list_timeout = std::chrono::milliseconds(300);
  Route slow = Route::ok("[]");
  // The server holds its answer back for longer than the 300 ms allowed, so the valid list behind
  // it does not arrive in time.
  slow.delay = 5;
  auto list = fetch(slow);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), unreachable);

  // Sets the time-out back to a generous value, so that the next failure comes from the broken
  // transfer and not from the clock.
  settings.list_timeout = std::chrono::seconds(10);
  Route broken = Route::ok("[{\"tag_name\"");
  // The answer announces 1000 bytes but holds 12, so the connection ends while the client still
  // waits for the rest.
  broken.length = 1000;
  list = fetch(broken);
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().find("transfer closed"), std::string::npos) << list.error();

  // Nothing listens on the address.
  settings.api_base = "https://127.0.0.1:1/repos/owner/larkspur";
  list = fetch(Route::ok("[]"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), unreachable);
  // Text that is no URL at all is reported like a server out of reach, not as an error of its own.
  settings.api_base = "not an address";
  list = fetch(Route::ok("[]"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), unreachable);
}

}  // namespace
