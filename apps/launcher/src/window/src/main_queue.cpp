// The main-thread task queue: one wake-up of the main loop at a time drains the queue (each
// system's loop in main_queue_turn.cpp), so tasks keep their order and a burst of posts costs
// one wake-up.
#include "main_queue.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace lrk::window::detail {

bool MainQueue::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_tasks.push_back({std::move(task), nullptr});
    schedule = !std::exchange(m_scheduled, true);
  }
  if (schedule) schedule_turn();
  return true;
}

bool MainQueue::post_event(PostedEvent event,
                           std::function<void(std::vector<PostedEvent>)> deliver) {
  bool schedule = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    if (!m_tasks.empty() && m_tasks.back().batch && m_tasks.back().batch->size() < max_batch) {
      m_tasks.back().batch->push_back(std::move(event));
      return true;
    }
    auto batch = std::make_shared<std::vector<PostedEvent>>();
    batch->push_back(std::move(event));
    // The task takes the events only once it has left the queue, when nobody adds to them.
    m_tasks.push_back(
        {[batch, deliver = std::move(deliver)] { deliver(std::move(*batch)); }, batch});
    schedule = !std::exchange(m_scheduled, true);
  }
  if (schedule) schedule_turn();
  return true;
}

void MainQueue::close() {
  std::deque<Entry> dropped;
  std::lock_guard lock(m_mutex);
  m_closed = true;
  dropped.swap(m_tasks);
}

void MainQueue::run_pending() {
  // Only what is queued now belongs to this turn; tasks posted meanwhile wait for the next one.
  // A flood of posts (a build's output lines as events) is worked off in slices, so that input,
  // drawing and timers get their turn in between.
  std::size_t count = 0;
  {
    std::lock_guard lock(m_mutex);
    count = m_tasks.size();
    m_scheduled = false;
  }
  const auto deadline = std::chrono::steady_clock::now() + turn_budget;
  for (; count > 0; --count) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_mutex);
      // A task may end the application, which closes the queue; what follows it is dropped.
      if (m_closed || m_tasks.empty()) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        if (!std::exchange(m_scheduled, true)) schedule_turn();
        return;
      }
      task = std::move(m_tasks.front().task);
      m_tasks.pop_front();
    }
    // A failing task must not take the event loop with it; the next one still runs.
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Larkspur: a main-thread task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "Larkspur: a main-thread task failed\n");
    }
  }
}

}  // namespace lrk::window::detail
