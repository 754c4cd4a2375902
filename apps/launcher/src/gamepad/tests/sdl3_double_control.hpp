// The control interface of the SDL 3 test double: the tests plug gamepads in, press buttons,
// move sticks and read back what the controller thread asked of SDL. Exported with C linkage
// beside the 25 SDL entry points; every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct LrkDoublePad {
  const char* name;  // null: SDL names no gamepad
  int type;          // SDL gamepad type
  std::uint16_t vendor;
  std::uint16_t product;
  std::uint8_t guid[16];
  bool has_gyro;
  bool has_accel;
  bool cap_rumble;
  bool cap_trigger_rumble;
  bool cap_rgb_led;
  bool cap_player_led;
  int power_state;  // SDL power state
  int percent;
  int connection;  // SDL connection state
};

struct LrkDoubleRumble {
  std::uint32_t id;
  std::uint16_t low;
  std::uint16_t high;
  std::uint32_t ms;
};

// Connects a gamepad; the result is its instance id (ids start at 1 and are never reused).
std::uint32_t lrk_double_connect(const LrkDoublePad* pad);
void lrk_double_disconnect(std::uint32_t id);
void lrk_double_set_button(std::uint32_t id, int button, bool down);
void lrk_double_set_axis(std::uint32_t id, int axis, std::int16_t value);
void lrk_double_set_power(std::uint32_t id, int state, int percent);
// Sensor data for type 1 (accelerometer) or 2 (gyroscope); `readable` false makes reads fail.
void lrk_double_set_sensor(std::uint32_t id, int type, const float* xyz, bool readable);
void lrk_double_set_open_fails(std::uint32_t id, bool fails);
// SDL_GetGamepads lists every id twice.
void lrk_double_set_list_twice(bool twice);
void lrk_double_set_init_result(bool started);
void lrk_double_set_rumble_result(bool accepted);

// How often an entry point was called, by its SDL name; -1 for an unknown name.
int lrk_double_calls(const char* entry_point);
// Gamepads opened and not closed yet.
int lrk_double_open_handles();
// Calls made on a closed handle, or on a gamepad while SDL is shut down: a correct caller makes
// none.
int lrk_double_misuse();
bool lrk_double_initialised();
std::uint32_t lrk_double_last_init_flags();
// The hints set so far as "name=value" lines, written into `out` (truncated to `size` bytes,
// always zero-terminated); the result is the full length.
std::size_t lrk_double_hints(char* out, std::size_t size);
int lrk_double_rumble_count();
bool lrk_double_rumble_at(int index, LrkDoubleRumble* out);
// Applies what was appended to the file named by LRK_SDL3_DOUBLE_SCRIPT since the last call;
// SDL_PumpEvents calls it (sdl3_double_script.cpp tells the commands).
void lrk_double_run_script();
}
