// The controller thread's loop: requests from other threads, SDL's updates, the "pads" list and
// "pad-nav" navigation events.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "lrk/events/channel.hpp"
#include "lrk/events/event_sink.hpp"
#include "lrk/gamepad/pad.hpp"
#include "lrk/gamepad/sdl_api.hpp"

namespace lrk::gamepad {

// A message on the controller thread's request channel. Each reply channel belongs to one
// request and receives exactly one answer; an answer nobody waits for any more is dropped.
struct GamepadRequest {
  // The PadInfo of every open pad, in pad-list order.
  struct List {
    Sender<std::vector<PadInfo>> reply;
  };
  // The state of the first open pad with this id; none when there is none.
  struct ReadState {
    std::uint32_t id = 0;
    Sender<std::optional<PadState>> reply;
  };
  // Rumbles the first open pad with this id; false when there is none or SDL refuses.
  struct Rumble {
    std::uint32_t id = 0;
    float low = 0;   // low-frequency motor, 0 to 1 (clamped by the thread)
    float high = 0;  // high-frequency motor, 0 to 1 (clamped by the thread)
    std::uint32_t ms = 0;
    Sender<bool> reply;
  };
  // true releases every gamepad and shuts SDL down (while the game runs); false takes them back.
  struct Suspend {
    bool release = false;
  };

  std::variant<List, ReadState, Rumble, Suspend> value;
};

using RequestSender = Sender<GamepadRequest>;
using RequestReceiver = Receiver<GamepadRequest>;

inline constexpr std::array<std::string_view, 9> nav_input_names = {
    "up", "down", "left", "right", "a", "b", "lb", "rb", "start"};

// The nine navigation inputs, indexed like nav_input_names.
struct NavState {
  std::array<bool, 9> pressed{};
  friend bool operator==(const NavState&, const NavState&) = default;
};

// A motor strength for SDL: clamped to 0..1, scaled by 65535 and cut to a whole number; a value
// that is not a number gives 0. 0.5 gives 32767.
std::uint16_t rumble_strength(float strength);

// The navigation inputs of one pad. The button is read first; the stick only when it is up.
NavState read_nav_state(const SdlApi& api, const Pad& pad);

// The loop's state and its two steps, apart from the waiting, so that tests can drive it with
// their own clock. Controller thread only.
class GamepadLoop {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds rescan_period{500};

  // Starts SDL (init_sdl); a failed start leaves the loop not initialised until a Suspend with
  // false starts it. The first cycle rescans at once.
  GamepadLoop(SdlApi api, std::shared_ptr<EventSink> sink, std::shared_ptr<const FocusSource> focus,
              Clock::time_point now);
  GamepadLoop(const GamepadLoop&) = delete;
  GamepadLoop& operator=(const GamepadLoop&) = delete;
  // Closes every pad and shuts SDL down when it is started (no "pads" event), then unloads SDL.
  ~GamepadLoop();

  // Serves one request; its answer goes to its reply channel.
  void serve(GamepadRequest request, Clock::time_point now);

  // One pass while SDL is started: SDL's updates, a rescan when more than rescan_period has
  // passed since the last one, and the navigation events.
  void cycle(Clock::time_point now);

  bool initialised() const { return m_initialised; }
  const std::vector<Pad>& pads() const { return m_pads; }

 private:
  void release_pads();
  void rescan(Clock::time_point now);
  void navigate();
  void emit_nav(std::size_t input, bool down);
  const Pad* find_pad(std::uint32_t id) const;

  SdlApi m_api;
  std::shared_ptr<EventSink> m_sink;
  std::shared_ptr<const FocusSource> m_focus;
  bool m_initialised = false;
  std::vector<Pad> m_pads;
  std::vector<PadInfo> m_reported;
  Clock::time_point m_last_scan;
  NavState m_nav;
};

// Serves requests until no sender is left: waits at most 8 ms for one request, serves it, and
// runs a cycle while SDL is started. Unloads SDL before it returns. Controller thread only.
void gamepad_loop(SdlApi api, RequestReceiver requests, std::shared_ptr<EventSink> sink,
                  std::shared_ptr<const FocusSource> focus);

}  // namespace lrk::gamepad
