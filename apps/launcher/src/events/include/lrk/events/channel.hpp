// An unbounded channel between threads: any number of counted senders, one receiver, and a
// receiver that can tell "nothing yet" from "nobody can send any more".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace lrk {

enum class RecvError {
  // The deadline passed with the queue empty while a sender was still there.
  Timeout,
  // The queue is empty and every sender is gone, so nothing can arrive any more.
  Disconnected,
};

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

// One sending side. Copies count as further senders; the receiver sees the channel disconnect
// when the last copy is gone. A default-constructed sender belongs to no channel and every send
// on it fails. Sending never waits. Any thread may send; one Sender object is not meant to be
// changed (assigned) by two threads at once.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : m_state(other.m_state) {
    if (m_state) {
      std::lock_guard lock(m_state->mutex);
      ++m_state->senders;
    }
  }
  Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(m_state, other.m_state);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value. When the receiver is gone the value comes back as the error, so that the
  // caller decides when it is destroyed.
  std::expected<void, T> send(T value) const {
    if (!m_state) return std::unexpected(std::move(value));
    {
      std::lock_guard lock(m_state->mutex);
      if (!m_state->receiver_alive) return std::unexpected(std::move(value));
      m_state->queue.push_back(std::move(value));
    }
    m_state->arrived.notify_one();
    return {};
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

  void release() noexcept {
    if (!m_state) return;
    bool last = false;
    {
      std::lock_guard lock(m_state->mutex);
      last = --m_state->senders == 0;
    }
    if (last) m_state->arrived.notify_all();
    m_state.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The one receiving side. Move-only. Dropping it makes later sends fail and destroys every value
// still queued (so that reply channels inside them disconnect at once).
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      m_state = std::move(other.m_state);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next value in sending order, waiting until the deadline of the monotonic clock at most.
  // Values queued before the last sender left are still delivered before Disconnected.
  std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_state->mutex);
    m_state->arrived.wait_until(lock, deadline,
                                [&] { return !m_state->queue.empty() || m_state->senders == 0; });
    if (!m_state->queue.empty()) {
      T value = std::move(m_state->queue.front());
      m_state->queue.pop_front();
      return value;
    }
    if (m_state->senders == 0) return std::unexpected(RecvError::Disconnected);
    return std::unexpected(RecvError::Timeout);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

  void close() noexcept {
    if (!m_state) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(m_state->mutex);
      m_state->receiver_alive = false;
      dropped.swap(m_state->queue);
    }
    // The values die outside the lock: they may hold senders of other channels.
    dropped.clear();
    m_state.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> m_state;
};

// A new channel with one sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace lrk
