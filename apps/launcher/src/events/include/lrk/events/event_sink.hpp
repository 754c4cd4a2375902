// What the core needs of the window: a way to send events to the pages and the window's focus.
// Both are used from worker threads and never wait for the main thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace lrk {

// Sends a named event with a JSON payload to every page. Called from any thread; it must hand
// the event over to the main loop and return without waiting for it. It may throw; the
// controller thread drops such failures, as it drops every failed emit.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// Whether the window "main" has the input focus. The window keeps it up to date from its focus
// events and clears it when the window goes away, so the controller thread reads the answer
// without asking the main thread.
class FocusSource {
 public:
  void set_focused(bool focused) noexcept { m_focused.store(focused, std::memory_order_release); }
  bool is_focused() const noexcept { return m_focused.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> m_focused{false};
};

}  // namespace lrk
