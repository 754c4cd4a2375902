// The controller thread's loop: serving requests, rescanning the gamepads and turning their
// input into navigation events.
#include "lrk/gamepad/gamepad_loop.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "lrk/base/json.hpp"

namespace lrk::gamepad {

namespace {

// Subtracted from the current time to backdate m_last_scan, so that the next cycle scans without
// waiting. It has to stay longer than rescan_period, which is what the elapsed time is compared
// with.
constexpr std::chrono::seconds rescan_at_once{10};
// The longest the loop sleeps for a request before it reads the gamepads again: at most about 125
// idle cycles a second.
constexpr std::chrono::milliseconds request_wait{8};

// Indices into NavState, in their reporting order.
enum NavInput : std::size_t { Up, Down, Left, Right, A, B, Lb, Rb, Start };

// SDL's gamepad button and axis numbers.
constexpr sdl::GamepadButton button_south = 0;
constexpr sdl::GamepadButton button_east = 1;
constexpr sdl::GamepadButton button_start = 6;
constexpr sdl::GamepadButton button_left_shoulder = 9;
constexpr sdl::GamepadButton button_right_shoulder = 10;
constexpr sdl::GamepadButton button_dpad_up = 11;
constexpr sdl::GamepadButton button_dpad_down = 12;
constexpr sdl::GamepadButton button_dpad_left = 13;
constexpr sdl::GamepadButton button_dpad_right = 14;
constexpr sdl::GamepadAxis axis_left_x = 0;
constexpr sdl::GamepadAxis axis_left_y = 1;

// Compared strictly against the scaled axis: a raw 19661 (0.60002) counts as a press, 19660
// (0.59999) does not.
constexpr float stick_threshold = 0.6f;

template <class T>
void answer(const Sender<T>& reply, T value) {
  // A requester that stopped waiting has dropped its receiver; the answer is simply lost.
  (void)reply.send(std::move(value));
}

}  // namespace

// Maps 0..1 onto SDL's 16-bit motor range, dropping the fraction: 0.5 becomes 32767.5 and then
// 32767. Negative strengths give 0, and those above 1 give 65535.
std::uint16_t rumble_strength(float strength) {
  // Checked first: clamping passes NaN through, and turning NaN into an integer is undefined.
  if (std::isnan(strength)) return 0;
  float scaled = std::clamp(strength, 0.0f, 1.0f) * 65535.0f;
  return static_cast<std::uint16_t>(std::clamp(scaled, 0.0f, 65535.0f));
}

// Reads the values SDL stored at its last update, so cycle() has to update SDL first. The pad's
// handle must still be open.
NavState read_nav_state(const SdlApi& api, const Pad& pad) {
  auto button = [&](sdl::GamepadButton b) { return api.get_gamepad_button(pad.handle, b); };
  auto stick = [&](sdl::GamepadAxis a) {
    return static_cast<float>(api.get_gamepad_axis(pad.handle, a)) / 32767.0f;
  };
  NavState state;
  // SDL's vertical axis grows downwards, so pushing the stick up gives negative values.
  state.pressed[Up] = button(button_dpad_up) || stick(axis_left_y) < -stick_threshold;
  state.pressed[Down] = button(button_dpad_down) || stick(axis_left_y) > stick_threshold;
  state.pressed[Left] = button(button_dpad_left) || stick(axis_left_x) < -stick_threshold;
  state.pressed[Right] = button(button_dpad_right) || stick(axis_left_x) > stick_threshold;
  // SDL numbers these buttons by position. Nintendo pads carry the A label on the east button, so
  // swapping the two keeps confirm on the button marked A.
  sdl::GamepadButton confirm = pad.nintendo_layout ? button_east : button_south;
  sdl::GamepadButton back = pad.nintendo_layout ? button_south : button_east;
  state.pressed[A] = button(confirm);
  state.pressed[B] = button(back);
  state.pressed[Lb] = button(button_left_shoulder);
  state.pressed[Rb] = button(button_right_shoulder);
  state.pressed[Start] = button(button_start);
  return state;
}

// Starts SDL on the constructing thread. A failed start is kept in m_initialised rather than
// thrown, so the loop can still answer requests.
GamepadLoop::GamepadLoop(SdlApi api, std::shared_ptr<EventSink> sink,
                         std::shared_ptr<const FocusSource> focus, Clock::time_point now)
    : m_api(std::move(api)),
      m_sink(std::move(sink)),
      m_focus(std::move(focus)),
      m_last_scan(now - rescan_at_once) {
  m_initialised = init_sdl(m_api);
}

// After a release request SDL has already been quit, and the flag prevents a second quit.
GamepadLoop::~GamepadLoop() {
  if (m_initialised) {
    release_pads();
    m_api.quit();
  }
}

void GamepadLoop::release_pads() {
  for (const Pad& pad : m_pads) m_api.close_gamepad(pad.handle);
  m_pads.clear();
}

// The pointer leads into m_pads and is valid only until the next rescan or release changes that
// vector.
const Pad* GamepadLoop::find_pad(std::uint32_t id) const {
  auto found =
      std::find_if(m_pads.begin(), m_pads.end(), [&](const Pad& pad) { return pad.info.id == id; });
  return found == m_pads.end() ? nullptr : &*found;
}

// Works from m_pads, so a list shows the pads as of the last rescan. While SDL is stopped m_pads
// is empty: a list is empty, a read answers no state and a rumble answers false, without a call
// into SDL.
void GamepadLoop::serve(GamepadRequest request, Clock::time_point now) {
  if (auto* list = std::get_if<GamepadRequest::List>(&request.value)) {
    std::vector<PadInfo> infos;
    infos.reserve(m_pads.size());
    for (const Pad& pad : m_pads) infos.push_back(pad.info);
    answer(list->reply, std::move(infos));
  } else if (auto* read = std::get_if<GamepadRequest::ReadState>(&request.value)) {
    std::optional<PadState> state;
    if (const Pad* pad = find_pad(read->id)) state = read_pad_state(m_api, *pad);
    answer(read->reply, std::move(state));
  } else if (auto* rumble = std::get_if<GamepadRequest::Rumble>(&request.value)) {
    bool started = false;
    if (const Pad* pad = find_pad(rumble->id)) {
      started = m_api.rumble_gamepad(pad->handle, rumble_strength(rumble->low),
                                     rumble_strength(rumble->high), rumble->ms);
    }
    answer(rumble->reply, started);
  } else if (auto* suspend = std::get_if<GamepadRequest::Suspend>(&request.value)) {
    if (suspend->release) {
      if (!m_initialised) return;
      // Handles have to be closed while SDL still runs, hence before quit().
      release_pads();
      m_api.quit();
      // Forgetting the last report makes the first rescan after a restart announce connected pads
      // again, even if they are the same ones.
      m_reported.clear();
      if (m_sink) emit_pads(*m_sink, {});
      m_initialised = false;
    } else if (!m_initialised) {
      // A failed start leaves the flag false, so the next resume request tries again.
      m_initialised = init_sdl(m_api);
      // Whatever SDL answered: a started SDL rescans in its first cycle.
      m_last_scan = now - rescan_at_once;
    }
  }
}

// Needs a running SDL, which gamepad_loop checks before the call. Events are pumped and gamepads
// updated first, so that the rescan and the navigation work on current data.
void GamepadLoop::cycle(Clock::time_point now) {
  m_api.pump_events();
  m_api.update_gamepads();
  // A last scan that lies ahead of now counts as no time passed.
  auto elapsed = now > m_last_scan ? now - m_last_scan : Clock::duration::zero();
  if (elapsed > rescan_period) rescan(now);
  navigate();
}

void GamepadLoop::rescan(Clock::time_point now) {
  m_last_scan = now;
  refresh_pads(m_api, m_pads);
  std::vector<PadInfo> infos;
  infos.reserve(m_pads.size());
  for (const Pad& pad : m_pads) infos.push_back(pad.info);
  // The comparison covers the order of the pads too, not just which ones are present.
  if (infos == m_reported) return;
  m_reported = std::move(infos);
  if (m_sink) emit_pads(*m_sink, m_reported);
}

// Merges all pads into one virtual pad and reports only changes. If two pads hold A and one lets
// go, nothing is sent until the other does too; a held button on a pad that is unplugged is
// reported as released once the pad is dropped.
void GamepadLoop::navigate() {
  NavState combined;
  for (const Pad& pad : m_pads) {
    NavState one = read_nav_state(m_api, pad);
    for (std::size_t i = 0; i < combined.pressed.size(); ++i) {
      combined.pressed[i] = combined.pressed[i] || one.pressed[i];
    }
  }
  for (std::size_t i = 0; i < combined.pressed.size(); ++i) {
    bool down = combined.pressed[i];
    if (down == m_nav.pressed[i]) continue;
    // Stored before the focus test: a press the pages never saw stays recorded, so holding the
    // button while the window gains the focus reports nothing until it is pressed again.
    m_nav.pressed[i] = down;
    // Only presses need the focus. Releases pass regardless, so a page that saw a press also gets
    // its end. Without a focus source no press is reported.
    if (down && !(m_focus && m_focus->is_focused())) continue;
    emit_nav(i, down);
  }
}

// The index selects the name, so nav_input_names has to keep the order of NavInput.
void GamepadLoop::emit_nav(std::size_t input, bool down) {
  if (!m_sink) return;
  try {
    json::Writer payload = json::Writer::object();
    payload["button"] = std::string(nav_input_names[input]);
    payload["down"] = down;
    m_sink->emit("pad-nav", payload.dump());
  } catch (...) {
    // A lost navigation event is not sent again; the state is already recorded.
  }
}

void gamepad_loop(SdlApi api, RequestReceiver requests, std::shared_ptr<EventSink> sink,
                  std::shared_ptr<const FocusSource> focus) {
  // Building the loop here keeps SDL's start, use and shutdown on this one thread.
  GamepadLoop loop(std::move(api), std::move(sink), std::move(focus), GamepadLoop::Clock::now());
  for (;;) {
    auto request = requests.recv_until(GamepadLoop::Clock::now() + request_wait);
    if (request) {
      // A served request falls through to the cycle below, so steady request traffic does not hold
      // up input.
      loop.serve(std::move(*request), GamepadLoop::Clock::now());
    } else if (request.error() == RecvError::Disconnected) {
      // The channel is disconnected, so no more requests can come; leaving the loop destroys it,
      // which closes the pads and quits SDL.
      break;
    }
    if (!loop.initialised()) continue;
    loop.cycle(GamepadLoop::Clock::now());
  }
}

}  // namespace lrk::gamepad
