// Address reading and redirect resolution, which decide where a request goes and whether the
// token goes with it.
#include "url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using lrk::update::parse_url;
using lrk::update::resolve_location;

// Checks parse_url and resolve_location against tables of addresses and expected results. The
// first test compares the parts of accepted addresses and then goes through texts that must be
// refused; the second resolves locations against one base address and expects either a full
// address or nullopt.
TEST(ParseUrl, ReadsOriginAndTargetOfHttpAddresses) {
  struct Case {
    std::string text;
    std::string scheme, host, port, target;
  };
  // The cases fix the normal form: scheme and host in lower case, the scheme's default port filled
  // in, leading zeros dropped (08443 becomes 8443), user information and fragment left out. A
  // missing path becomes "/", also in front of a query.
  const Case cases[] = {
      {"https://api.github.com/repos/o/r", "https", "api.github.com", "443", "/repos/o/r"},
      {"HTTPS://API.GitHub.COM:443", "https", "api.github.com", "443", "/"},
      {"https://user:pw@127.0.0.1:08443/a?b=c#frag", "https", "127.0.0.1", "8443", "/a?b=c"},
      {"http://[::1]:80?x", "http", "[::1]", "80", "/?x"},
      {"https://host:/p", "https", "host", "443", "/p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse_url(c.text);
    // Ends the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
  }
  // Each text breaks one rule or more; 65536, for instance, is one above the highest port.
  for (const std::string text :
       {"not an address", "", "ftp://host/x", "https:/host", "https://", "https://:443/",
        "https://host:65536/", "https://host:x/", "https://ho st/", "https://host/a b",
        "https://[::1/", "https://ho<st/", "1https://host/", "https://host/\x7f"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_url(text));
  }
}

TEST(ResolveLocation, FollowsReferencesAsBrowsersDo) {
  const std::string base = "https://api.example:8443/repos/o/r/releases/assets/7?x=1";
  // A relative path replaces the base's last segment and its query, so "8" takes the place of
  // "7?x=1". The base has five folders above that segment, and the sixth ".." stops at the root.
  // "?y=2" replaces only the query, and an empty location keeps it. The change from https to http
  // is resolved like any other, so refusing it is not this function's part.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://storage.example/f/7", "https://storage.example/f/7"},
      {" https://storage.example:443/a/./b/../c#top ", "https://storage.example/a/c"},
      {"//other:1/p", "https://other:1/p"},
      {"/s/1?q", "https://api.example:8443/s/1?q"},
      {"8", "https://api.example:8443/repos/o/r/releases/assets/8"},
      {"../../../../../../x", "https://api.example:8443/x"},
      {"?y=2", "https://api.example:8443/repos/o/r/releases/assets/7?y=2"},
      {"", "https://api.example:8443/repos/o/r/releases/assets/7?x=1"},
      {"http://127.0.0.1:1/x", "http://127.0.0.1:1/x"},
      {"https://", std::nullopt},
      {"/a b", std::nullopt},
  };
  for (const auto& [location, resolved] : cases) {
    SCOPED_TRACE(location);
    EXPECT_EQ(resolve_location(base, location), resolved);
  }
  // A base that cannot be read gives no result even though the location itself is usable.
  EXPECT_EQ(resolve_location("not an address", "/x"), std::nullopt);
}

}  // namespace
