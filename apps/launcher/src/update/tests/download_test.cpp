// The package download: streaming, progress events, and the size and digest checks.
#include "lrk/update/download.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "lrk/base/sha256.hpp"
#include "package_maker.hpp"
#include "release_server.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::FakeEnv;
using lrk::testing::read_file_bytes;
using lrk::testing::ReleaseServer;
using lrk::testing::Route;
using lrk::update::Asset;

// Runs download_update against a local ReleaseServer and judges it by the returned status, the
// file left at the target path and the requests the server saw. The fixture writes one package to
// disk; a test points the asset route at some body, describes it with an Asset whose size and
// digest may or may not fit, and calls download. Progress payloads are parsed as numbers and kept
// in order, so their sequence can be checked. Server, sink and target live for a whole test, so
// requests and progress values add up over several downloads.
class RecordingSink final : public lrk::EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    // Lets progress arrive from a thread other than the test's. The tests read values without this
    // lock, so they may do so only after the download has returned.
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(event, "update-progress");
    values.push_back(std::stod(payload_json));
  }
  std::vector<double> values;

 private:
  std::mutex m_mutex;
};

std::string digest_of(const std::string& bytes) { return "sha256:" + lrk::sha256_hex(bytes); }

TEST(LowerHex, WritesTwoLowerCaseDigitsPerByte) {
  // 0x00 and 0x0f show that a small byte keeps its leading zero; 0xa0 and 0xff show that letters
  // come out in lower case.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(lrk::update::lower_hex(bytes), "000fa0ff");
  EXPECT_EQ(lrk::update::lower_hex({}), "");
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    // Fills the package with varied bytes instead of zeros: index 1, for example, gives 7919 >> 5
    // = 247.
    for (std::size_t i = 0; i < package.size(); ++i) {
      package[i] = static_cast<char>((i * 7919) >> 5);
    }
    lrk::testing::write_file_bytes(dir / "served.zip", package);
  }

  Asset asset(std::uint64_t size, std::optional<std::string> digest) const {
    return {"Larkspur-v0.2.0.zip", server.api_base() + "/releases/assets/1", size,
            std::move(digest)};
  }
  // Makes a new client for each call, with a token in its environment so that a test can see which
  // requests carry it.
  lrk::Status download(const Asset& a) {
    FakeEnv env;
    env.set("GH_TOKEN", "secret-token");
    auto client = lrk::update::release_client(server.settings(), env.lookup());
    if (!client) return lrk::fail(client.error());
    return lrk::update::download_update(*client, a, target, sink);
  }

  // Must stay above target, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  lrk::testing::TempDir dir;
  ReleaseServer server;
  RecordingSink sink;
  // 307323 bytes: four full pieces of 65536 and a last one of 45179, so the end of the download is
  // a partial piece.
  std::string package = std::string(300 * 1024 + 123, '\0');
  fs::path target = dir / "package.zip";
  std::string asset_path = "/repos/owner/larkspur/releases/assets/1";
};

TEST_F(DownloadTest, StreamsThePackageFromStorageWithRisingProgress) {
  ASSERT_TRUE(server.started());
  // As the API does: the asset address redirects to a storage host.
  server.set_route(asset_path, Route::redirect(server.origin(1) + "/storage/1"));
  server.set_route("/storage/1", Route::file(dir / "served.zip"));
  const auto done = download(asset(package.size(), digest_of(package)));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file_bytes(target), package);

  // One event for each piece of 64 KiB, rounded up: (307323 + 65535) / 65536 = 5.
  ASSERT_EQ(sink.values.size(), (package.size() + 65535) / 65536);
  for (std::size_t i = 1; i < sink.values.size(); ++i) {
    EXPECT_LT(sink.values[i - 1], sink.values[i]);
  }
  EXPECT_GT(sink.values.front(), 0.0);
  EXPECT_EQ(sink.values.back(), 1.0);

  const auto requests = server.requests();
  // The API request and the redirected one. The token belongs to the API host alone and must not
  // follow the redirect to server 1.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.at("accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(requests[1].server, 1);
  EXPECT_EQ(requests[1].headers.count("authorization"), 0u);
}

TEST_F(DownloadTest, AcceptsTheFileOnlyWithItsDeclaredSizeAndDigest) {
  ASSERT_TRUE(server.started());
  const std::string integrity = "Update integrity check failed. The installed compiler was kept.";
  // toupper also changes the prefix, so the first seven characters are put back and the case
  // differs in its hex digits alone.
  std::string upper = digest_of(package);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, 7, "sha256:");
  const std::string shorter = package.substr(0, package.size() - 1000);
  // Its case declares the digest of these longer bytes, so the size alone can refuse it. Four
  // pieces make 262144 bytes; a full fifth would make 327680, past the declared 307323, so 262144
  // stay on disk.
  const std::string longer = package + std::string(100 * 1024, 'x');
  lrk::testing::write_file_bytes(dir / "short.zip", shorter);
  lrk::testing::write_file_bytes(dir / "long.zip", longer);
  struct Case {
    std::string name;
    Route route;
    Asset asset;
    std::string error;
    std::optional<std::uint64_t> file_size;  // none: no file
  };
  const std::size_t size = package.size();
  const Case cases[] = {
      {"other digest", Route::file(dir / "served.zip"), asset(size, digest_of("other")), integrity,
       size},
      {"upper-case digest", Route::file(dir / "served.zip"), asset(size, upper), integrity, size},
      {"no digest", Route::file(dir / "served.zip"), asset(size, std::nullopt), integrity, size},
      {"short body", Route::file(dir / "short.zip"), asset(size, digest_of(package)), integrity,
       shorter.size()},
      // Refused as soon as the total passes the size: the piece that passes is not written.
      {"long body", Route::file(dir / "long.zip"), asset(size, digest_of(longer)),
       "Update download exceeds its declared size", size / 65536 * 65536},
      {"404", Route::answer(404), asset(size, digest_of(package)),
       "Could not download the update from GitHub", std::nullopt},
      {"500", Route::answer(500, "oops"), asset(size, digest_of(package)),
       "Could not download the update from GitHub", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a file left by the case before would answer the existence check for cases that
    // must leave none.
    fs::remove(target);
    server.set_route(asset_path, c.route);
    const auto done = download(c.asset);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(fs::exists(target), c.file_size.has_value());
    if (c.file_size) {
      EXPECT_EQ(fs::file_size(target), *c.file_size);
    }
  }

  Route broken = Route::file(dir / "short.zip");
  // Announces the full size but sends 1000 bytes fewer, so the transfer itself breaks off. The
  // "short body" case above ends normally and fails the integrity check instead.
  broken.length = size;
  server.set_route(asset_path, broken);
  const auto done = download(asset(size, digest_of(package)));
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("transfer closed"), std::string::npos) << done.error();
}

TEST_F(DownloadTest, RefusesAssetsOutsideTheReleaseApiWithoutARequest) {
  ASSERT_TRUE(server.started());
  const std::string base = server.api_base();
  // Swaps the last segment of the API base for "other": the right host and path shape, but another
  // repository.
  const std::string beside = base.substr(0, base.rfind('/')) + "/other/releases/assets/1";
  for (const std::string& url : {server.origin(1) + asset_path, beside,
                                 base + "/releases/assetsX/1", base + "/releases/1"}) {
    SCOPED_TRACE(url);
    Asset a = asset(package.size(), digest_of(package));
    a.url = url;
    const auto done = download(a);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Invalid release asset");
  }
  const auto too_large = download(asset(lrk::update::max_package_size + 1, std::nullopt));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "Invalid release asset");
  // Covers the four addresses and the oversized asset together: all were refused before any
  // request went out.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(target));

  // Exactly 2 GiB is asked for.
  server.set_route(asset_path, Route::answer(404));
  // The limit is inclusive. The error from the 404 route, in place of "Invalid release asset",
  // shows that the request was made.
  const auto largest = download(asset(lrk::update::max_package_size, std::nullopt));
  ASSERT_FALSE(largest);
  EXPECT_EQ(largest.error(), "Could not download the update from GitHub");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DownloadTest, AcceptsAnEmptyPackageWithoutProgressEvents) {
  ASSERT_TRUE(server.started());
  server.set_route(asset_path, Route::ok(""));
  // Zero bytes make zero pieces, hence no progress event, yet the file must still be created.
  const auto done = download(asset(0, digest_of("")));
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_TRUE(sink.values.empty());
}

}  // namespace
