// The main-thread task queue over GLib's default main context: one idle source at a time drains
// the queue, so tasks keep their order and a burst of posts costs one wake-up.
#include "main_queue.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <utility>

namespace lrk::window::detail {

namespace {

gboolean run_queue(gpointer data) {
  static_cast<std::shared_ptr<MainQueue>*>(data)->get()->run_pending();
  return G_SOURCE_REMOVE;
}

void release_queue(gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); }

}  // namespace

bool MainQueue::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_tasks.push_back(std::move(task));
    schedule = !std::exchange(m_scheduled, true);
  }
  if (schedule) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queue,
                    new std::shared_ptr<MainQueue>(shared_from_this()), release_queue);
  }
  return true;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(m_mutex);
  m_closed = true;
  dropped.swap(m_tasks);
}

void MainQueue::run_pending() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(m_mutex);
    tasks.swap(m_tasks);
    m_scheduled = false;
  }
  for (auto& task : tasks) {
    {
      // A task may end the application, which closes the queue; what follows it is dropped.
      std::lock_guard lock(m_mutex);
      if (m_closed) return;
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
