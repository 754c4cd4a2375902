// The worker threads of the task pool.
#include "lrk/base/task_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "lrk/base/io_error.hpp"

namespace lrk {

std::string task_failure_text(std::string_view task, const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return fmt::format("The task {} failed: {}", task, error.what());
  } catch (...) {
  }
  return fmt::format("The task {} failed", task);
}

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_end)
    : m_max_threads(max_threads == 0 ? 1 : max_threads), m_idle_end(idle_end) {}

TaskPool::~TaskPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_arrived.notify_all();
  // Threads that end while these are joined move themselves to m_ended; joining until both lists
  // stay empty catches them too.
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      threads = std::move(m_ended);
      m_ended.clear();
      for (auto& [id, thread] : m_threads) threads.push_back(std::move(thread));
      m_threads.clear();
    }
    if (threads.empty()) return;
    for (auto& thread : threads) thread.join();
    threads.clear();
  }
}

void TaskPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(m_mutex);
    ended = std::move(m_ended);
    m_ended.clear();
  }
  // Each of these has left its loop; the join only waits for its last instructions.
  for (auto& thread : ended) thread.join();
}

Status TaskPool::submit(std::function<void()> task) {
  join_ended();
  std::unique_lock lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_idle >= m_queue.size() || m_threads.size() >= m_max_threads) {
    lock.unlock();
    m_arrived.notify_one();
    return {};
  }
  try {
    // The new thread waits for the lock held here, so it finds itself in m_threads.
    std::thread thread([this] { work(); });
    const auto id = thread.get_id();
    m_threads.emplace(id, std::move(thread));
  } catch (const std::system_error& error) {
    // The task still runs when another thread exists to take it up later.
    if (!m_threads.empty()) return {};
    m_queue.pop_back();
    return fail(fmt::format("Could not start a worker thread: {}", io_error_text(error.code())));
  }
  return {};
}

bool TaskPool::runs_on_worker() {
  std::lock_guard lock(m_mutex);
  return m_threads.contains(std::this_thread::get_id());
}

std::size_t TaskPool::thread_count() {
  std::lock_guard lock(m_mutex);
  return m_threads.size();
}

void TaskPool::work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_arrived.wait_for(lock, m_idle_end, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (m_queue.empty()) {
      // Idle for too long, or the pool ends: this thread is done. Whoever joins threads next
      // (a submit or the pool's end) joins it.
      const auto self = m_threads.find(std::this_thread::get_id());
      if (self != m_threads.end()) {
        m_ended.push_back(std::move(self->second));
        m_threads.erase(self);
      }
      return;
    }
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task that throws despite the rule ends only itself.
    }
    task = nullptr;
    lock.lock();
  }
}

}  // namespace lrk
