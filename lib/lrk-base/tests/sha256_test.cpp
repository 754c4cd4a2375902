/*
 * Checks SHA-256 digests of whole strings against known values, and that text fed in pieces gives
 * the same digest.
 */
#include "lrk/base/sha256.hpp"

#include <gtest/gtest.h>

#include "lrk/base/text.hpp"

namespace lrk {
namespace {

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, IncrementalEqualsOneShotAndResets) {
  Sha256 digest;
  digest.update(std::string_view("a"));
  digest.update(std::string_view("bc"));
  EXPECT_EQ(to_hex(digest.finish()), sha256_hex("abc"));
  // The digest of empty text afterwards shows that nothing of \"abc\" remains.
  digest.reset();
  EXPECT_EQ(to_hex(digest.finish()), sha256_hex(""));
}

}  // namespace
}  // namespace lrk
