// The pages embedded into the program against the page build they came from.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "lrk/base/sha256.hpp"
#include "lrk/window/app_context.hpp"

namespace lrk::window {
namespace {

namespace fs = std::filesystem;

// Walks the page build directory and checks the compiled-in page table against it, then serves
// pages from that table and checks the policy sent with them. read_bytes gives the disk side of
// the comparisons, and hash_source gives the script hash a policy should list. LRK_PAGES_DIR must
// hold the same build that was embedded, because contents are compared byte by byte.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string hash_source(std::string_view bytes) {
  const auto digest = sha256(bytes);
  // Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a terminating
  // zero that its result does not count, so 45 of the 64 bytes are used.
  unsigned char text[64] = {};
  const int length = EVP_EncodeBlock(text, digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) +
         "'";
}

TEST(EmbeddedPages, HoldEveryFileOfThePageBuildByteForByte) {
  const auto assets = embedded_frontend_assets();
  const fs::path root = LRK_PAGES_DIR;
  std::set<std::string> on_disk;
  std::set<std::string> expected_hashes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + entry.path().lexically_relative(root).generic_string();
    SCOPED_TRACE(path);
    on_disk.insert(path);
    const AssetFile* file = assets.find(path);
    ASSERT_NE(file, nullptr);
    const std::string bytes = read_bytes(entry.path());
    auto decoded = decode_asset(*file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    // Stored compressed: the text files shrink, and nothing grows by more than the stream's frame.
    EXPECT_LE(file->brotli.size(), bytes.size() + 16);
    if (path.ends_with(".js")) expected_hashes.insert(hash_source(bytes));
  }
  // Each disk file was found above, so equal counts also rule out table entries with no file
  // behind them.
  EXPECT_EQ(assets.files().size(), on_disk.size());
  EXPECT_TRUE(on_disk.contains("/index.html"));

  const std::set<std::string> hashes(assets.script_hashes().begin(), assets.script_hashes().end());
  EXPECT_EQ(hashes, expected_hashes);
  // The sets above hide duplicates; comparing the raw count shows that no hash is listed twice.
  EXPECT_EQ(assets.script_hashes().size(), expected_hashes.size());
  // 53 is two quotes, the 7 characters of "sha256-" and 44 of base64.
  for (const auto& hash : assets.script_hashes()) EXPECT_EQ(hash.size(), 53u) << hash;

  const InlineHashes* index = assets.inline_hashes("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->scripts.empty());
  EXPECT_TRUE(index->styles.empty());
}

TEST(EmbeddedPages, AreServedWithTheWindowPolicy) {
  const AppContext context = make_app_context(embedded_frontend_assets());
  std::string expected = context.config.csp + "; script-src 'self'";
  for (const auto& hash : context.assets.script_hashes()) expected += " " + hash;
  // The last two requests match no file in the build and fall back to the shell.
  for (std::string_view request : {"/", "/index.html", "/setup", "/favicon.ico"}) {
    SCOPED_TRACE(request);
    auto served = serve_file(context.assets, request, context.config.csp);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_EQ(served->content_security_policy, expected);
    EXPECT_EQ(std::string(served->body.begin(), served->body.end()),
              read_bytes(fs::path(LRK_PAGES_DIR) / "index.html"));
  }
}

}  // namespace
}  // namespace lrk::window
