// The Controllers page's view of the gamepads, through the controller thread. App.gamepad stays
// locked for each request, so at most one is in flight.
#include <algorithm>

#include "lrk/gamepad/requests.hpp"
#include "lrk/shell/commands.hpp"

namespace lrk::shell {

std::string list_pads(App& app) {
  auto gamepad = app.gamepad.lock();
  if (!*gamepad) return gamepad::write_pad_list({});
  return gamepad::write_pad_list(gamepad::gamepad_list(**gamepad));
}

std::string pad_state(App& app, std::uint32_t id) {
  auto gamepad = app.gamepad.lock();
  if (!*gamepad) return gamepad::write_pad_state(std::nullopt);
  return gamepad::write_pad_state(gamepad::gamepad_state(**gamepad, id));
}

bool pad_rumble(App& app, std::uint32_t id, float low, float high, std::uint32_t ms) {
  auto gamepad = app.gamepad.lock();
  if (!*gamepad) return false;
  return gamepad::gamepad_rumble(**gamepad, id, low, high, std::min(ms, max_rumble_ms));
}

}  // namespace lrk::shell
