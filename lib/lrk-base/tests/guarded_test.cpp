/*
 * Checks a lock that owns its value: the object from lock() gives access while it lives, and an
 * exception unwinding through it leaves the lock broken for later takers.
 */
#include "lrk/base/guarded.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lrk {
namespace {

TEST(Guarded, SerialisesAccess) {
  Guarded<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) ++*counter.lock();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(*counter.lock(), 8000);
}

TEST(Guarded, HolderThatFailsBreaksTheLockForTheNextTaker) {
  Guarded<std::vector<int>> values;
  std::thread failing([&] {
    // The exception has to be caught inside the thread, since one that leaves it ends the program;
    // `held` is still destroyed by unwinding first.
    try {
      auto held = values.lock();
      held->push_back(1);
      throw std::runtime_error("task failed half-way");
    } catch (const std::runtime_error&) {
    }
  });
  failing.join();
  EXPECT_TRUE(values.is_broken());
  EXPECT_THROW({ auto again = values.lock(); }, BrokenInvariant);
}

TEST(Guarded, ExceptionAfterReleaseDoesNotBreak) {
  Guarded<int> value(1);
  try {
    { auto held = value.lock(); }
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_broken());
  EXPECT_EQ(*value.lock(), 1);
}

}  // namespace
}  // namespace lrk
