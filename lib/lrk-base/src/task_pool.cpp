// The worker threads of the task pool.
#include "lrk/base/task_pool.hpp"

#include <fmt/format.h>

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

TaskPool::TaskPool(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_arrived.notify_all();
  for (auto& thread : m_threads) thread.join();
}

Status TaskPool::submit(std::function<void()> task) {
  std::unique_lock lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_idle >= m_queue.size() || m_threads.size() >= m_max_threads) {
    lock.unlock();
    m_arrived.notify_one();
    return {};
  }
  try {
    m_threads.emplace_back([this] { work(); });
  } catch (const std::system_error& error) {
    // The task still runs when another thread exists to take it up later.
    if (!m_threads.empty()) return {};
    m_queue.pop_back();
    return fail(fmt::format("Could not start a worker thread: {}", io_error_text(error.code())));
  }
  return {};
}

void TaskPool::work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_arrived.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (m_queue.empty()) return;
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
