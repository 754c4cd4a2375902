/*
 * Checks how a time point becomes text: whole seconds since 1970, the fraction cut off rather than
 * rounded, and earlier times held at 0.
 */
#include "lrk/base/clock.hpp"

#include <gtest/gtest.h>

namespace lrk {
namespace {

TEST(UnixTimestamp, WholeSecondsAndZeroBefore1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_timestamp(epoch + milliseconds(1700000000999)), "1700000000");
  EXPECT_EQ(unix_timestamp(epoch), "0");
  EXPECT_EQ(unix_timestamp(epoch - seconds(5)), "0");
  EXPECT_EQ(unix_timestamp(epoch - milliseconds(500)), "0");
}

}  // namespace
}  // namespace lrk
