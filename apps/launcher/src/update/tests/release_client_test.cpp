// The release API client: where the token comes from, what every request carries, and where
// the token may go.
#include "lrk/update/release_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "lrk/paths/names.hpp"
#include "lrk/update/release_list.hpp"
#include "package_maker.hpp"
#include "release_server.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::FakeEnv;
using lrk::testing::ReleaseServer;
using lrk::testing::Route;
using lrk::update::authorization_value;
using lrk::update::find_access_token;
using lrk::update::release_client;

// Collects an answer's status and body.
class Collect final : public lrk::update::ResponseHandler {
 public:
  bool on_status(int s) override {
    status = s;
    return true;
  }
  bool on_body(std::span<const std::uint8_t> bytes) override {
    // Appends by length, because the bytes have no closing zero and may arrive in several pieces.
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  int status = 0;
  std::string body;
};

// What the stand-in gh does: answer only the client's question about `host`, after `sleep`,
// with `out` (any bytes) and `exit_code`.
struct GhAnswer {
  std::string out;
  int exit_code = 0;
  std::chrono::milliseconds sleep{0};
};

// Puts a gh program into the folder and its script next to it: the expected arguments, the delay
// in milliseconds and the exit code, then an empty line and the raw output. GhAnswer{"gh-tok\n",
// 1} gives "sleep 0", "exit 1" and gh-tok as output. The folder must exist and hold no gh yet,
// since copy_file fails on an existing target.
void place_gh(const fs::path& folder, const std::string& host, const GhAnswer& answer) {
  fs::copy_file(LRK_FAKE_GH, folder / ("gh" + std::string(lrk::names::exe_suffix)));
  lrk::testing::write_file_bytes(
      folder / "fake-gh.txt", fmt::format("args auth token --hostname {}\nsleep {}\nexit {}\n\n{}",
                                          host, answer.sleep.count(), answer.exit_code, answer.out));
}

// The order is GH_TOKEN, GITHUB_TOKEN, then gh. A value from the environment is returned as it
// stands, so " tok " keeps its spaces, while the output of gh loses its final line break.
TEST(AccessToken, TakesTheFirstSourceThatYieldsOne) {
  lrk::testing::TempDir dir;
  // The suffix of programs is empty except on Windows, so it also tells the platform, and with it
  // the separator of PATH.
  const bool windows = !lrk::names::exe_suffix.empty();
  // A value that is not text: bytes that are not UTF-8 on POSIX, an unpaired surrogate in the
  // UTF-16 of Windows.
  const fs::path not_text =
      windows ? fs::path(std::wstring(1, static_cast<wchar_t>(0xD800))) : fs::path("\xff\xfe");
  struct Case {
    std::string name;
    // Values are paths, not strings, so that a case can hold native text that has no UTF-8 form.
    std::vector<std::pair<std::string, fs::path>> vars;
    std::optional<GhAnswer> gh;  // none for no gh on PATH
    std::optional<std::string> token;
  };
  // Of "a\nb\n" only the last line break goes; the inner one stays for the header check to refuse.
  // A gh that exits with 1 yields no token even though it printed one.
  const Case cases[] = {
      {"empty GH_TOKEN still counts",
       {{"GH_TOKEN", ""}, {"GITHUB_TOKEN", "tok"}},
       std::nullopt,
       ""},
      {"GH_TOKEN that is not text counts as unset",
       {{"GH_TOKEN", not_text}, {"GITHUB_TOKEN", "tok"}},
       std::nullopt,
       "tok"},
      {"environment before gh", {{"GITHUB_TOKEN", " tok "}}, GhAnswer{"gh-tok\n"}, " tok "},
      {"gh", {}, GhAnswer{"gh-tok\n"}, "gh-tok"},
      {"gh with two lines", {}, GhAnswer{"a\nb\n"}, "a\nb"},
      {"gh failing", {}, GhAnswer{"gh-tok\n", 1}, std::nullopt},
      {"gh printing no UTF-8", {}, GhAnswer{"\xff\n"}, std::nullopt},
      {"no gh", {}, std::nullopt, std::nullopt},
  };
  const char path_separator = windows ? ';' : ':';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps a gh placed for an earlier one off the PATH, which the cases
    // without gh depend on.
    const fs::path bin = dir / c.name;
    fs::create_directories(bin);
    FakeEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    // The relative entry comes first, so the search has to carry on past it to the absolute
    // folder.
    env.set("PATH", "relative/bin" + std::string(1, path_separator) + bin.string());
    lrk::update::ReleaseSettings settings;
    settings.gh_host = "github.example";
    if (c.gh) place_gh(bin, settings.gh_host, *c.gh);
    EXPECT_EQ(find_access_token(settings, env.lookup()), c.token);
  }
}

TEST(AccessToken, EndsAHangingGhAfterItsTimeOut) {
  lrk::testing::TempDir dir;
  lrk::update::ReleaseSettings settings;
  settings.gh_host = "github.example";
  settings.gh_timeout = std::chrono::milliseconds(200);
  // The answer would be a good token with exit code 0, so only the time-out can explain that none
  // is found.
  place_gh(dir.path(), settings.gh_host, GhAnswer{"late\n", 0, std::chrono::seconds(30)});
  FakeEnv env;
  env.set("PATH", dir.path());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(find_access_token(settings, env.lookup()), std::nullopt);
  // The limit lies far above the 200 ms time-out, to spare slow machines, and far below the 30 s
  // sleep, so waiting for gh to finish would still fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// White space around the token is trimmed before the bytes are checked. A tab inside it and bytes
// from 0x80 up may stay; a line break inside, DEL and NUL are refused. An empty token is valid and
// gives a header with nothing after "Bearer ".
TEST(AccessToken, BecomesABearerHeaderOnlyWhenEveryByteMayStandInOne) {
  const std::pair<std::string, std::string> valid[] = {
      {"  tok\r\n", "Bearer tok"},
      {"", "Bearer "},
      {"with\ttab", "Bearer with\ttab"},
      {"jeton-\xc3\xa9t\xc3\xa9", "Bearer jeton-\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& [token, header] : valid) {
    EXPECT_EQ(authorization_value(token), header);
  }
  // The explicit length 5 keeps the NUL and the x behind it. Without it the string would end at
  // the NUL and be the valid token "nul".
  for (const std::string& token :
       {std::string("two\nlines"), std::string("del\x7f"), std::string("nul\0x", 5)}) {
    const auto value = authorization_value(token);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), "Invalid GitHub credentials");
  }

  // A bad token ends the search: the good one in GITHUB_TOKEN is not tried.
  FakeEnv env;
  env.set("GH_TOKEN", "line\nbreak");
  env.set("GITHUB_TOKEN", "good");
  // The token is checked while the client is built, so the error shows without a server or a
  // request.
  auto client = release_client(lrk::update::ReleaseSettings{}, env.lookup());
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "Invalid GitHub credentials");
}

class ReleaseClientTest : public ::testing::Test {
 protected:
  // Builds a client for the test server with the token in GH_TOKEN, the first source, so that no
  // gh is run. The token must be one a header can carry, because the result is unwrapped on
  // return.
  lrk::update::ReleaseClient client(const std::string& token = "secret-token") {
    FakeEnv env;
    env.set("GH_TOKEN", token);
    auto built = release_client(server.settings(), env.lookup());
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return std::move(*built);
  }

  ReleaseServer server;
  // The path under which the server keeps its route. Requests reach the same place through
  // api_base(), which already holds the part up to the repository.
  std::string assets_path = "/repos/owner/larkspur/releases/assets/7";
};

TEST_F(ReleaseClientTest, SendsItsDefaultHeadersAndTheTokenToTheApi) {
  ASSERT_TRUE(server.started());
  server.set_route("/repos/owner/larkspur/releases?per_page=100", Route::ok("[]"));
  auto c = client();
  EXPECT_EQ(lrk::update::fetch_releases(c), std::vector<lrk::update::Release>{});
  const auto requests = server.requests();
  // Must stop the test on a wrong count, as the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "Larkspur/0.1.1");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer secret-token");
}

// Server 0 plays the API and server 1 another origin on its own port. The caller's Accept header
// goes along through the whole chain, while the token stays behind at the first change of origin.
TEST_F(ReleaseClientTest, FollowsRedirectsWithoutTheTokenToAnotherOrigin) {
  ASSERT_TRUE(server.started());
  server.set_route(assets_path, Route::redirect(server.origin(1) + "/storage/7"));
  // This step stays within the second origin, which shows that the token does not come back on a
  // redirect between two addresses of the same server.
  server.set_route("/storage/7", Route::redirect(server.origin(1) + "/storage/8"));
  server.set_route("/storage/8", Route::ok("package bytes"));
  auto c = client();
  Collect answer;
  const lrk::update::Header accept{"Accept", "application/octet-stream"};
  const auto exchange =
      c.get(server.api_base() + "/releases/assets/7", {&accept, 1}, std::nullopt, answer);
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.error, "");
  EXPECT_EQ(answer.body, "package bytes");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].server, 0);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer secret-token");
  for (int i : {1, 2}) {
    EXPECT_EQ(requests[i].server, 1);
    EXPECT_EQ(requests[i].headers.count("authorization"), 0u);
    EXPECT_EQ(requests[i].headers.at("accept"), "application/octet-stream");
  }
}

// Ten redirects make eleven requests: the first one and one for each redirect followed. In a chain
// of eleven the eleventh request is answered by one more redirect, which is not followed, so the
// count is again 11 but the status is 0.
TEST_F(ReleaseClientTest, StopsAfterTenRedirects) {
  ASSERT_TRUE(server.started());
  const std::string api_asset = server.api_base() + "/releases/assets/7";
  struct Case {
    std::string name;
    int redirects;  // how many the chain holds before its answer; 0 for a redirect to itself
    int status;
    std::string error;
    std::size_t requests;
  };
  const std::string too_many = "Number of redirects hit maximum amount";
  const Case cases[] = {
      {"a chain of ten", 10, 200, "", 11},
      {"a chain of eleven", 11, 0, too_many, 11},
      {"a redirect to itself", 0, 0, too_many, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's log runs on through all cases, so each one counts from where the last ended.
    const std::size_t before = server.requests().size();
    if (c.redirects == 0) {
      server.set_route(assets_path, Route::redirect(api_asset));
    } else {
      // The chain leaves the API for the other server at its first step.
      server.set_route(assets_path, Route::redirect(server.origin(1) + "/hop/1"));
      // For ten redirects the asset leads to /hop/1, hops 1 to 9 lead onward and /hop/10 answers.
      // The case of eleven then replaces that answer at /hop/10 with a redirect to /hop/11.
      for (int hop = 1; hop < c.redirects; ++hop) {
        server.set_route("/hop/" + std::to_string(hop),
                         Route::redirect(server.origin(1) + "/hop/" + std::to_string(hop + 1)));
      }
      server.set_route("/hop/" + std::to_string(c.redirects), Route::ok("package bytes"));
    }
    auto client_for_case = client();
    Collect answer;
    const auto exchange = client_for_case.get(api_asset, {}, std::nullopt, answer);
    EXPECT_EQ(exchange.status, c.status);
    EXPECT_EQ(exchange.error, c.error);
    EXPECT_EQ(answer.body, c.status == 200 ? "package bytes" : "");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size() - before, c.requests);
    for (std::size_t i = before; i < requests.size(); ++i) {
      SCOPED_TRACE(requests[i].path);
      // In the redirect to itself all eleven requests go to server 0 and carry the token; in the
      // chains only the first does.
      EXPECT_EQ(requests[i].headers.count("authorization"), requests[i].server == 0 ? 1u : 0u);
    }
  }
}

TEST_F(ReleaseClientTest, SpeaksOnlyHttpsWithCheckedCertificates) {
  ASSERT_TRUE(server.started());
  const std::string port1 = server.origin(1).substr(server.origin(1).rfind(':'));
  // The port is one the second server listens on, so a closed port cannot be the reason for the
  // failure.
  server.set_route(assets_path, Route::redirect("http://127.0.0.1" + port1 + "/x"));
  auto c = client();
  Collect answer;
  auto exchange = c.get(server.api_base() + "/releases/assets/7", {}, std::nullopt, answer);
  EXPECT_EQ(exchange.status, 0);
  EXPECT_NE(exchange.error, "");
  // Only the request to the API was logged; the plain HTTP address got none.
  EXPECT_EQ(server.requests().size(), 1u);

  // A certificate of an authority the client does not trust is refused before anything is sent.
  ReleaseServer stranger(ReleaseServer::Authority::Stranger);
  ASSERT_TRUE(stranger.started());
  stranger.set_route("/repos/owner/larkspur/releases?per_page=100", Route::ok("[]"));
  // An empty environment is enough here: a client can be built without a token, and the refusal
  // comes later, from get.
  auto untrusting = release_client(stranger.settings(), FakeEnv().lookup());
  ASSERT_TRUE(untrusting);
  exchange =
      untrusting->get(stranger.api_base() + "/releases?per_page=100", {}, std::nullopt, answer);
  EXPECT_EQ(exchange.status, 0);
  EXPECT_NE(exchange.error.find("certificate"), std::string::npos) << exchange.error;
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
