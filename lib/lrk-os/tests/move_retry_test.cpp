// Renames tried again after a transient refusal: the back-off's bound, and the errors that end
// the tries at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include "lrk/os/error_codes.hpp"
#include "lrk/os/move.hpp"

namespace lrk::os {
namespace {

using std::chrono::milliseconds;

// Checks the two halves of the retry: the schedule of pauses, and the loop that runs an operation
// and pauses between tries. The schedule must hold at least five non-decreasing pauses adding up
// to between 4 and 5 seconds. The loop is given counting lambdas in place of a real rename and a
// real sleep, so the test takes no time.
TEST(TransientRetry, PausesStartShortGrowAndStayWithinFiveSeconds) {
  const auto pauses = transient_retry_pauses();
  ASSERT_GE(pauses.size(), 5u);
  EXPECT_LE(pauses.front(), milliseconds(20));
  EXPECT_TRUE(std::is_sorted(pauses.begin(), pauses.end()));
  const auto total = std::accumulate(pauses.begin(), pauses.end(), milliseconds(0));
  EXPECT_LE(total, milliseconds(5000));
  EXPECT_GE(total, milliseconds(4000));
}

TEST(TransientRetry, SuccessAndOtherErrorsEndTheTriesAtOnce) {
  for (const std::error_code outcome :
       {std::error_code(), error_codes::system_error(error_codes::file_not_found),
        error_codes::system_error(error_codes::path_not_found),
        std::make_error_code(std::errc::invalid_argument)}) {
    SCOPED_TRACE(outcome.message());
    EXPECT_FALSE(is_transient_move_error(outcome));
    int attempts = 0;
    int pauses = 0;
    // The operation returns the same outcome however often it is called, so a wrong retry would
    // show in both counters.
    const auto result = retry_transient(
        [&] {
          ++attempts;
          return outcome;
        },
        [&](milliseconds) { ++pauses; });
    EXPECT_EQ(result, outcome);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(pauses, 0);
  }
}

}  // namespace
}  // namespace lrk::os
