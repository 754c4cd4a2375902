// Sending a request to the controller thread and waiting, with a bound, for its answer.
#include "lrk/gamepad/requests.hpp"

namespace lrk::gamepad {

namespace {

// Sends the request built around a fresh reply channel and waits for one answer until the
// deadline, counted from the send. A failed send destroys the request, and with it the reply
// channel's only sender, so the wait ends at once.
template <class T, class Build>
std::optional<T> ask(const RequestSender& requests, std::chrono::milliseconds wait, Build build) {
  auto [reply_sender, reply_receiver] = make_channel<T>();
  auto deadline = std::chrono::steady_clock::now() + wait;
  (void)requests.send(GamepadRequest{build(std::move(reply_sender))});
  auto answer = reply_receiver.recv_until(deadline);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace

std::vector<PadInfo> gamepad_list(const RequestSender& requests, std::chrono::milliseconds wait) {
  auto answer = ask<std::vector<PadInfo>>(requests, wait, [](Sender<std::vector<PadInfo>> reply) {
    return GamepadRequest::List{std::move(reply)};
  });
  return answer ? std::move(*answer) : std::vector<PadInfo>{};
}

std::optional<PadState> gamepad_state(const RequestSender& requests, std::uint32_t id,
                                      std::chrono::milliseconds wait) {
  auto answer =
      ask<std::optional<PadState>>(requests, wait, [id](Sender<std::optional<PadState>> reply) {
        return GamepadRequest::ReadState{id, std::move(reply)};
      });
  return answer ? std::move(*answer) : std::nullopt;
}

bool gamepad_rumble(const RequestSender& requests, std::uint32_t id, float low, float high,
                    std::uint32_t ms, std::chrono::milliseconds wait) {
  auto answer = ask<bool>(requests, wait, [&](Sender<bool> reply) {
    return GamepadRequest::Rumble{id, low, high, ms, std::move(reply)};
  });
  return answer.value_or(false);
}

void gamepad_suspend(const RequestSender& requests, bool release) {
  (void)requests.send(GamepadRequest{GamepadRequest::Suspend{release}});
}

}  // namespace lrk::gamepad
