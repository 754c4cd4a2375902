// Tasks handed to the main thread from any thread, run there in the order they were posted.
// Posting never waits for the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lrk::window::detail {

// An event on its way to the pages.
struct PostedEvent {
  std::string name;
  std::string payload_json;
};

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // Queues the task for the main loop of this process. Returns false, dropping the task, once
  // the queue is closed.
  bool post(std::function<void()> task);
  // Queues the event for `deliver`, together with the events posted right before it when nothing
  // else was posted in between (at most max_batch), so that a flood of events costs a few
  // deliveries and every post keeps its order. Returns false once the queue is closed.
  bool post_event(PostedEvent event, std::function<void(std::vector<PostedEvent>)> deliver);

  // Main thread: drops what is pending and refuses later posts.
  void close();
  // Main thread: runs what is pending now (tasks posted meanwhile wait for the next turn), for
  // at most turn_budget; what is left runs in a later turn, still in order.
  void run_pending();

  static constexpr std::chrono::milliseconds turn_budget{8};
  static constexpr std::size_t max_batch = 256;

 private:
  void schedule_turn();

  std::mutex m_mutex;
  struct Entry {
    std::function<void()> task;
    // The events of a delivery still open for more; none for other tasks.
    std::shared_ptr<std::vector<PostedEvent>> batch;
  };
  std::deque<Entry> m_tasks;
  bool m_scheduled = false;
  bool m_closed = false;
};

}  // namespace lrk::window::detail
