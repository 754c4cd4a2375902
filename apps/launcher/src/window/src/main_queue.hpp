// Tasks handed to the main thread from any thread, run there in the order they were posted.
// Posting never waits for the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lrk::window::detail {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // Queues the task for the main loop of this process. Returns false, dropping the task, once
  // the queue is closed.
  bool post(std::function<void()> task);
  // Main thread: drops what is pending and refuses later posts.
  void close();
  // Main thread: runs what is pending now (tasks posted meanwhile wait for the next turn), for
  // at most turn_budget; what is left runs in a later turn, still in order.
  void run_pending();

  static constexpr std::chrono::milliseconds turn_budget{8};

 private:
  void schedule_turn();

  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  bool m_scheduled = false;
  bool m_closed = false;
};

}  // namespace lrk::window::detail
