// Work that the window's main thread must never wait for: worker threads started as tasks
// arrive, and the guard that turns a task's abnormal end into a text for whoever waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "lrk/base/result.hpp"

namespace lrk {

// "The task <name> failed: <what>" (or "… failed" when the failure carries no message).
std::string task_failure_text(std::string_view task, const std::exception_ptr& failure);

// Runs `work` and hands back what it returns; an exception leaving it becomes the task-failure
// text instead, so that a broken invariant ends only this piece of work.
template <class F>
auto run_guarded(std::string_view task, F&& work) -> Result<std::invoke_result_t<F&>> {
  using Value = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<Value>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (...) {
    return fail(task_failure_text(task, std::current_exception()));
  }
}

// Threads started as tasks arrive, so that no task waits for another: a task finds an idle
// thread or gets a new one, up to `max_threads`, a safety limit that only a runaway caller
// reaches; past it, tasks queue until a thread is free. A thread left idle for `idle_end` ends.
// Submitting never waits for a task. A task must not throw (wrap its body in run_guarded); one
// that does anyway ends only itself. The destructor lets the queued and running tasks finish and
// joins the threads, so a pool must not be destroyed by one of its own tasks (runs_on_worker
// tells an owner where it is).
class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads,
                    std::chrono::milliseconds idle_end = std::chrono::seconds(10));
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  // Queues the task. Fails only when no thread can be started and none is running, in which
  // case the task is not kept.
  [[nodiscard]] Status submit(std::function<void()> task);

  // Whether the calling thread is one of this pool's threads.
  [[nodiscard]] bool runs_on_worker();
  // The threads that have not ended.
  [[nodiscard]] std::size_t thread_count();

 private:
  void work();
  void join_ended();

  const std::size_t m_max_threads;
  const std::chrono::milliseconds m_idle_end;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<std::function<void()>> m_queue;
  std::map<std::thread::id, std::thread> m_threads;
  // Threads that have left their loop and wait to be joined.
  std::vector<std::thread> m_ended;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace lrk
