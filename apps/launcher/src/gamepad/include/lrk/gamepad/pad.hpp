// The controller thread's records of open gamepads, the values that leave the thread (PadInfo,
// PadState) and their JSON forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/events/event_sink.hpp"
#include "lrk/gamepad/sdl3.hpp"

namespace lrk::gamepad {

struct SdlApi;

// The public description of one connected gamepad; the JSON keys follow the field order.
struct PadInfo {
  std::uint32_t id = 0;  // SDL's joystick instance id
  std::string guid;      // 32 hexadecimal digits
  std::string name;      // "Controller" when SDL names none
  std::string type;      // one of pad_type_names
  bool gen2 = false;
  bool has_gyro = false;
  bool has_accel = false;
  bool has_rumble = false;
  bool has_trigger_rumble = false;
  bool has_led = false;
  std::optional<std::int32_t> battery;  // percent, when the gamepad reports a charge level
  std::optional<bool> wired;            // none when the connection is unknown

  friend bool operator==(const PadInfo&, const PadInfo&) = default;
};

// One open gamepad of the controller thread. The record owns `handle`: whoever removes it from
// the pad list closes the handle. Never leaves the controller thread.
struct Pad {
  PadInfo info;
  sdl::Gamepad* handle = nullptr;
  // The confirm button is the east face button rather than the south one.
  bool nintendo_layout = false;
};

inline constexpr std::array<std::string_view, 16> pad_button_names = {
    "south",     "east",       "west",        "north",         "back",           "guide",
    "start",     "left_stick", "right_stick", "left_shoulder", "right_shoulder", "dpad_up",
    "dpad_down", "dpad_left",  "dpad_right",  "misc1"};

inline constexpr std::array<std::string_view, 6> pad_axis_names = {
    "leftx", "lefty", "rightx", "righty", "left_trigger", "right_trigger"};

// The live state of one gamepad, indexed like pad_button_names and pad_axis_names.
struct PadState {
  std::array<bool, 16> buttons{};
  // Raw axis value / 32767, not clamped: -32768 reads as -1.0000305.
  std::array<float, 6> axes{};
  std::optional<std::array<float, 3>> gyro;
  std::optional<std::array<float, 3>> accel;
};

// The name of an SDL gamepad type: 1 "standard" to 11 "gamecube", anything else "unknown".
std::string_view pad_type_name(sdl::GamepadType type);

// A second-generation Nintendo controller: vendor 0x057E, product 0x2066, 0x2067, 0x2069 or
// 0x2073.
bool is_gen2(std::uint16_t vendor, std::uint16_t product);

// Brings the pad list in line with SDL's list of gamepads: closes the pads SDL no longer lists,
// opens and describes the new ones (appended in SDL's order), then re-reads every battery.
// Controller thread only, while SDL is started.
void refresh_pads(const SdlApi& api, std::vector<Pad>& pads);

// Buttons, axes and, when the pad has them, gyroscope and accelerometer of one open pad.
PadState read_pad_state(const SdlApi& api, const Pad& pad);

// A list of PadInfo as a compact JSON array in list order; "[]" when empty. Any thread.
std::string write_pad_list(std::span<const PadInfo> pads);

// A PadState as a compact JSON object ("buttons", "axes", "gyro", "accel"), or "null" for none.
// A value that is not finite is written as null. Any thread.
std::string write_pad_state(const std::optional<PadState>& state);

// Sends the list as the event "pads"; every failure is dropped.
void emit_pads(EventSink& sink, std::span<const PadInfo> pads);

}  // namespace lrk::gamepad
