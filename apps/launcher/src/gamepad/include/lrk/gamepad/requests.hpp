// Requests to the controller thread from other threads. None of them fails: a controller thread
// that has ended, or that does not answer in time, gives the default answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "lrk/gamepad/gamepad_loop.hpp"

namespace lrk::gamepad {

inline constexpr std::chrono::milliseconds list_wait{2000};
inline constexpr std::chrono::milliseconds state_wait{1000};
inline constexpr std::chrono::milliseconds rumble_wait{1000};

// The PadInfo of every open gamepad; empty after `wait` without an answer, or at once when the
// controller thread has ended.
std::vector<PadInfo> gamepad_list(const RequestSender& requests,
                                  std::chrono::milliseconds wait = list_wait);

// The state of the gamepad with this id; none when it is not open, after `wait` without an
// answer, or at once when the controller thread has ended.
std::optional<PadState> gamepad_state(const RequestSender& requests, std::uint32_t id,
                                      std::chrono::milliseconds wait = state_wait);

// Rumbles the gamepad with this id; `low`, `high` and `ms` go to the thread unchanged. True when
// the gamepad started the rumble. A request that times out stays queued and still rumbles.
bool gamepad_rumble(const RequestSender& requests, std::uint32_t id, float low, float high,
                    std::uint32_t ms, std::chrono::milliseconds wait = rumble_wait);

// true releases every gamepad and shuts SDL down; false takes them back. Waits for nothing; a
// failed send is ignored.
void gamepad_suspend(const RequestSender& requests, bool release);

}  // namespace lrk::gamepad
