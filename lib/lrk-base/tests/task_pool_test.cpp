// The task pool and the guard around a task's work.
#include "lrk/base/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "lrk/base/guarded.hpp"

namespace lrk {
namespace {

TEST(RunGuarded, PassesResultsAndTurnsFailuresIntoTheirText) {
  EXPECT_EQ(run_guarded("answer", [] { return 42; }), 42);
  EXPECT_TRUE(run_guarded("nothing", [] {}));
  EXPECT_EQ(
      run_guarded("find_nups", []() -> int { throw std::runtime_error("disk gone"); }).error(),
      "The task find_nups failed: disk gone");
  EXPECT_EQ(run_guarded("probe", []() -> int { throw 7; }).error(), "The task probe failed");

  // A lock broken by an earlier failure ends the next task that takes it, not the program.
  Guarded<int> value(1);
  (void)run_guarded("breaks", [&] {
    auto lock = value.lock();
    throw std::runtime_error("half done");
  });
  EXPECT_EQ(run_guarded("reads", [&] { return *value.lock(); }).error(),
            "The task reads failed: a lock was left behind by a failed thread");
}

TEST(TaskPool, RunsTasksSideBySideUpToItsBoundAndQueuesTheRest) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  // A mutex and condition rather than std::latch: the Windows build's C++ library can miss a
  // latch's wake-up and wait for ever.
  std::mutex start_mutex;
  std::condition_variable start_changed;
  int started = 0;
  std::atomic<int> finished{0};
  {
    TaskPool pool(2);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
          std::lock_guard lock(start_mutex);
          ++started;
        }
        start_changed.notify_all();
        gate.wait();
        --running;
        ++finished;
      }));
    }
    // Two tasks wait on the gate at once: the queue never waits for a running task to end.
    {
      std::unique_lock lock(start_mutex);
      EXPECT_TRUE(
          start_changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= 2; }));
      EXPECT_EQ(started, 2);
    }
    EXPECT_EQ(finished.load(), 0);
    open.set_value();
    // The pool's end lets every queued task run first.
  }
  EXPECT_EQ(finished.load(), 5);
  EXPECT_EQ(most.load(), 2);
}

TEST(TaskPool, IdleThreadsEndAndLaterTasksGetNewOnes) {
  TaskPool pool(4, std::chrono::milliseconds(0));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> ran;
    ASSERT_TRUE(pool.submit([&] { ran.set_value(); }));
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The thread leaves once it finds nothing more to do; the wait only bounds a hang.
    for (int i = 0; i < 20'000 && pool.thread_count() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pool.thread_count(), 0u);
  }
}

TEST(TaskPool, AThrowingTaskEndsOnlyItself) {
  std::atomic<int> finished{0};
  {
    TaskPool pool(1);
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(pool.submit([&] { ++finished; }));
  }
  EXPECT_EQ(finished.load(), 1);
}

}  // namespace
}  // namespace lrk
