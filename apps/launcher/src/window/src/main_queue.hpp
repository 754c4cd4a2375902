// Tasks handed to the main thread from any thread, run there in the order they were posted.
// Posting never waits for the main thread.
#pragma once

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
  // Main thread: runs what is pending now (tasks posted meanwhile wait for the next turn).
  void run_pending();

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  bool m_scheduled = false;
  bool m_closed = false;
};

}  // namespace lrk::window::detail
