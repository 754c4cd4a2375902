// Waiting in tests for what another thread or process does, with a deadline instead of a sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lrk::testing {

// Polls until the condition holds or the time is up; returns the condition's last value.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace lrk::testing
