// A test double of SDL 3: the 25 entry points the controller thread resolves, over gamepads
// that the tests script through the control interface. Built as a shared library that the tests
// copy to where the loader looks for SDL; each copy is loaded as its own instance.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lrk/gamepad/sdl3.hpp"
#include "sdl3_double_control.hpp"

namespace sdl = lrk::sdl;

// Keeps an in-memory model of gamepads with two faces: the control functions write pads and
// scripted outcomes, and the SDL entry points read them back while recording what the caller did.
// Both sides share one state object and take its mutex before they touch it. A handle stores a
// pad's id, not a pointer, so entry points that take one look the pad up again on every call and
// notice when it has been disconnected. Reading a pad through a handle needs SDL_Init first, then
// SDL_OpenGamepad on a connected id.
struct lrk::sdl::Gamepad {
  std::uint32_t id = 0;
  bool open = true;
};

namespace {

// One connected gamepad: identity and capabilities come from the descriptor given at connect,
// while buttons, axes and sensor values start at zero and change through the setters. The array
// sizes are the bounds the entry points check, so changing one means changing those checks too.
struct DoublePad {
  std::uint32_t id = 0;
  bool has_name = true;
  std::string name;
  LrkDoublePad desc{};
  std::array<bool, 32> buttons{};
  std::array<std::int16_t, 8> axes{};
  // Indexed directly by SDL sensor type, 1 or 2, which is why there are three rows and row 0 stays
  // unused.
  std::array<std::array<float, 3>, 3> sensor{};
  std::array<bool, 3> sensor_readable{true, true, true};
  bool open_fails = false;
};

// Everything the double knows, guarded by the mutex. The result flags script how later calls
// answer; the counters and logs accumulate for the life of the instance, as no function here
// resets them.
struct State {
  std::mutex mutex;
  std::vector<DoublePad> pads;
  std::vector<std::unique_ptr<sdl::Gamepad>> handles;  // never freed: closed handles stay checkable
  // Only ever counts up, so a handle left over from a disconnected pad cannot start to refer to a
  // pad connected later.
  std::uint32_t next_id = 1;
  bool initialised = false;
  bool init_result = true;
  bool rumble_result = true;
  bool list_twice = false;
  std::uint32_t last_init_flags = 0;
  int misuse = 0;
  std::string hints;
  std::vector<LrkDoubleRumble> rumbles;
  std::map<std::string, int, std::less<>> calls;
};

State& state() {
  // Lives as long as this copy of the library is loaded; the tests end every controller thread
  // before they unload it or exit.
  static State instance;
  return instance;
}

// The pointer leads into the pads vector: a connect or disconnect can move the elements, so use it
// only while the lock is held.
DoublePad* find(State& s, std::uint32_t id) {
  for (auto& pad : s.pads) {
    if (pad.id == id) return &pad;
  }
  return nullptr;
}

// The connected pad behind an open handle; counts a misuse for a closed handle, a gamepad
// call while SDL is shut down, or a pad that is gone (SDL would answer with defaults).
DoublePad* pad_of(State& s, sdl::Gamepad* handle) {
  if (handle == nullptr || !handle->open || !s.initialised) {
    ++s.misuse;
    return nullptr;
  }
  // A handle that is still open on a disconnected pad gives null here without raising the misuse
  // count, since a pad may vanish at any moment; the entry points then fall back to their default
  // answers.
  return find(s, handle->id);
}

// Locks the state and counts the call before any argument is checked, so failed calls count too.
// The caller must keep the returned lock in a named variable until it returns; a discarded result
// would unlock at once.
std::unique_lock<std::mutex> enter(const char* entry_point) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  ++s.calls[entry_point];
  return lock;
}

}  // namespace

extern "C" {

bool SDL_SetHint(const char* name, const char* value) {
  auto lock = enter("SDL_SetHint");
  state().hints += std::string(name) + "=" + value + "\n";
  return true;
}

bool SDL_Init(sdl::InitFlags flags) {
  auto lock = enter("SDL_Init");
  State& s = state();
  s.last_init_flags = flags;
  // A failed init also clears a flag set by an earlier successful one.
  s.initialised = s.init_result;
  return s.init_result;
}

void SDL_Quit() {
  auto lock = enter("SDL_Quit");
  // Open handles are left open, so a caller that quits without closing them still shows up in
  // lrk_double_open_handles.
  state().initialised = false;
}

void SDL_PumpEvents() {
  // Must run before the lock is taken: the script's commands go through the control functions,
  // which lock the same non-recursive mutex and would deadlock. Its changes are in place by the
  // time this call returns.
  lrk_double_run_script();
  auto lock = enter("SDL_PumpEvents");
}

// Nothing to refresh, because the setters write the values that the getters read; only the call is
// counted.
void SDL_UpdateGamepads() { auto lock = enter("SDL_UpdateGamepads"); }

sdl::JoystickID* SDL_GetGamepads(int* count) {
  auto lock = enter("SDL_GetGamepads");
  State& s = state();
  if (count != nullptr) *count = 0;
  if (!s.initialised) return nullptr;
  std::vector<sdl::JoystickID> ids;
  for (const auto& pad : s.pads) {
    ids.push_back(pad.id);
    // With pads 1 and 2 connected the list becomes 1, 1, 2, 2 and the count 4, which exercises a
    // caller's handling of duplicate ids.
    if (s.list_twice) ids.push_back(pad.id);
  }
  // Zero-terminated like SDL's own array.
  auto* array = static_cast<sdl::JoystickID*>(std::calloc(ids.size() + 1, sizeof(sdl::JoystickID)));
  if (array == nullptr) return nullptr;
  std::copy(ids.begin(), ids.end(), array);
  if (count != nullptr) *count = static_cast<int>(ids.size());
  return array;
}

// Pairs with the calloc in SDL_GetGamepads; the two must stay in the same allocator family.
void SDL_free(void* memory) {
  auto lock = enter("SDL_free");
  std::free(memory);
}

sdl::Gamepad* SDL_OpenGamepad(sdl::JoystickID id) {
  auto lock = enter("SDL_OpenGamepad");
  State& s = state();
  DoublePad* pad = find(s, id);
  // A pad set to fail is still listed by SDL_GetGamepads, so a caller can meet an id that it sees
  // but cannot open.
  if (!s.initialised || pad == nullptr || pad->open_fails) return nullptr;
  // Each open makes a new handle, even for a pad that is already open, and each needs its own
  // close. The unique_ptr keeps a handle's address stable while the vector grows.
  s.handles.push_back(std::make_unique<sdl::Gamepad>(sdl::Gamepad{id, true}));
  return s.handles.back().get();
}

void SDL_CloseGamepad(sdl::Gamepad* handle) {
  auto lock = enter("SDL_CloseGamepad");
  State& s = state();
  // Closing null or closing twice counts as misuse. Closing after SDL_Quit or after the pad has
  // gone does not, because neither the init flag nor the pad is looked at.
  if (handle == nullptr || !handle->open) {
    ++s.misuse;
    return;
  }
  handle->open = false;
}

const char* SDL_GetGamepadName(sdl::Gamepad* handle) {
  auto lock = enter("SDL_GetGamepadName");
  DoublePad* pad = pad_of(state(), handle);
  if (pad == nullptr || !pad->has_name) return nullptr;
  return pad->name.c_str();
}

sdl::GamepadType SDL_GetGamepadType(sdl::Gamepad* handle) {
  auto lock = enter("SDL_GetGamepadType");
  DoublePad* pad = pad_of(state(), handle);
  return pad != nullptr ? pad->desc.type : 0;
}

std::uint16_t SDL_GetGamepadVendor(sdl::Gamepad* handle) {
  auto lock = enter("SDL_GetGamepadVendor");
  DoublePad* pad = pad_of(state(), handle);
  return pad != nullptr ? pad->desc.vendor : 0;
}

std::uint16_t SDL_GetGamepadProduct(sdl::Gamepad* handle) {
  auto lock = enter("SDL_GetGamepadProduct");
  DoublePad* pad = pad_of(state(), handle);
  return pad != nullptr ? pad->desc.product : 0;
}

// Takes an instance id rather than a handle, so it works on pads that were never opened; an
// unknown id gives an all-zero GUID.
sdl::GUID SDL_GetGamepadGUIDForID(sdl::JoystickID id) {
  auto lock = enter("SDL_GetGamepadGUIDForID");
  sdl::GUID guid{};
  if (DoublePad* pad = find(state(), id)) std::memcpy(guid.data, pad->desc.guid, sizeof(guid.data));
  return guid;
}

void SDL_GUIDToString(sdl::GUID guid, char* text, int text_size) {
  auto lock = enter("SDL_GUIDToString");
  if (text == nullptr || text_size <= 0) return;
  static constexpr char digits[] = "0123456789abcdef";
  int written = 0;
  for (std::uint8_t byte : guid.data) {
    // Stops while there is still room for the terminator and never writes half a byte. A
    // 33-character buffer takes all 32 digits of a 16-byte GUID; a size of 5 takes two bytes, and
    // a size of 4 takes one.
    if (written + 2 >= text_size) break;
    text[written++] = digits[byte >> 4];
    text[written++] = digits[byte & 0xF];
  }
  text[written] = '\0';
}

bool SDL_GetGamepadButton(sdl::Gamepad* handle, sdl::GamepadButton button) {
  auto lock = enter("SDL_GetGamepadButton");
  DoublePad* pad = pad_of(state(), handle);
  if (pad == nullptr || button < 0 || button >= 32) return false;
  return pad->buttons[static_cast<std::size_t>(button)];
}

std::int16_t SDL_GetGamepadAxis(sdl::Gamepad* handle, sdl::GamepadAxis axis) {
  auto lock = enter("SDL_GetGamepadAxis");
  DoublePad* pad = pad_of(state(), handle);
  if (pad == nullptr || axis < 0 || axis >= 8) return 0;
  return pad->axes[static_cast<std::size_t>(axis)];
}

bool SDL_GamepadHasSensor(sdl::Gamepad* handle, sdl::SensorType type) {
  auto lock = enter("SDL_GamepadHasSensor");
  DoublePad* pad = pad_of(state(), handle);
  if (pad == nullptr) return false;
  if (type == sdl::sensor_gyro) return pad->desc.has_gyro;
  if (type == sdl::sensor_accel) return pad->desc.has_accel;
  return false;
}

// The requested on or off state is ignored: the result tells only whether the pad can be reached,
// and SDL_GetGamepadSensorData does not depend on it.
bool SDL_SetGamepadSensorEnabled(sdl::Gamepad* handle, sdl::SensorType, bool) {
  auto lock = enter("SDL_SetGamepadSensorEnabled");
  return pad_of(state(), handle) != nullptr;
}

bool SDL_GetGamepadSensorData(sdl::Gamepad* handle, sdl::SensorType type, float* data,
                              int num_values) {
  auto lock = enter("SDL_GetGamepadSensorData");
  DoublePad* pad = pad_of(state(), handle);
  if (pad == nullptr || type < 1 || type > 2 || data == nullptr) return false;
  auto index = static_cast<std::size_t>(type);
  // Readability is separate from has_gyro and has_accel, so a pad can claim a sensor whose reads
  // fail.
  if (!pad->sensor_readable[index]) return false;
  // Copies at most three values; a zero or negative count copies none and still succeeds.
  for (int i = 0; i < std::min(num_values, 3); ++i)
    data[i] = pad->sensor[index][static_cast<std::size_t>(i)];
  return true;
}

bool SDL_RumbleGamepad(sdl::Gamepad* handle, std::uint16_t low, std::uint16_t high,
                       std::uint32_t ms) {
  auto lock = enter("SDL_RumbleGamepad");
  State& s = state();
  DoublePad* pad = pad_of(s, handle);
  if (pad == nullptr) return false;
  // Logged before the scripted result is returned, so a rumble that is reported as refused can
  // still be read back.
  s.rumbles.push_back(LrkDoubleRumble{pad->id, low, high, ms});
  return s.rumble_result;
}

sdl::PropertiesID SDL_GetGamepadProperties(sdl::Gamepad* handle) {
  auto lock = enter("SDL_GetGamepadProperties");
  DoublePad* pad = pad_of(state(), handle);
  // Property sets are numbered after their pad; 0 is SDL's "no set".
  return pad != nullptr ? pad->id + 1000 : 0;
}

bool SDL_GetBooleanProperty(sdl::PropertiesID props, const char* name, bool default_value) {
  auto lock = enter("SDL_GetBooleanProperty");
  // Undoes the numbering of SDL_GetGamepadProperties: pad 3 has set 1003, and 1003 - 1000 finds
  // pad 3 again. The comparison keeps smaller numbers from wrapping around in the unsigned
  // subtraction.
  DoublePad* pad = props > 1000 ? find(state(), props - 1000) : nullptr;
  if (pad == nullptr || name == nullptr) return default_value;
  std::string_view key(name);
  if (key == "SDL.joystick.cap.rumble") return pad->desc.cap_rumble;
  if (key == "SDL.joystick.cap.trigger_rumble") return pad->desc.cap_trigger_rumble;
  if (key == "SDL.joystick.cap.rgb_led") return pad->desc.cap_rgb_led;
  if (key == "SDL.joystick.cap.player_led") return pad->desc.cap_player_led;
  return default_value;
}

sdl::PowerState SDL_GetGamepadPowerInfo(sdl::Gamepad* handle, int* percent) {
  auto lock = enter("SDL_GetGamepadPowerInfo");
  DoublePad* pad = pad_of(state(), handle);
  // -1 is SDL's error state; the caller's percent is left untouched.
  if (pad == nullptr) return -1;
  if (percent != nullptr) *percent = pad->desc.percent;
  return pad->desc.power_state;
}

#ifndef LRK_DOUBLE_WITHOUT_CONNECTION_STATE
// Building with the macro defined leaves this symbol out, giving a library in which a lookup of
// the name fails. lrk_double_calls still knows the name and reports 0 for it.
sdl::JoystickConnectionState SDL_GetGamepadConnectionState(sdl::Gamepad* handle) {
  auto lock = enter("SDL_GetGamepadConnectionState");
  DoublePad* pad = pad_of(state(), handle);
  return pad != nullptr ? pad->desc.connection : -1;
}
#endif

// The entry points must have exactly the signatures the loader casts them to.
static_assert(std::is_same_v<decltype(&SDL_SetHint), sdl::SetHintFn>);
// Symbols looked up by name carry no type, so a signature that drifted would otherwise surface
// only as a bad call at run time; here it stops the build.
static_assert(std::is_same_v<decltype(&SDL_GetGamepads), sdl::GetGamepadsFn>);
static_assert(std::is_same_v<decltype(&SDL_GetGamepadGUIDForID), sdl::GetGamepadGUIDForIDFn>);
static_assert(std::is_same_v<decltype(&SDL_GUIDToString), sdl::GUIDToStringFn>);
static_assert(std::is_same_v<decltype(&SDL_GetGamepadSensorData), sdl::GetGamepadSensorDataFn>);
static_assert(std::is_same_v<decltype(&SDL_RumbleGamepad), sdl::RumbleGamepadFn>);
static_assert(std::is_same_v<decltype(&SDL_GetBooleanProperty), sdl::GetBooleanPropertyFn>);
static_assert(std::is_same_v<decltype(&SDL_GetGamepadPowerInfo), sdl::GetGamepadPowerInfoFn>);

// ---- control interface ----

std::uint32_t lrk_double_connect(const LrkDoublePad* desc) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  DoublePad pad;
  pad.id = s.next_id++;
  // The descriptor must not be null. The name is copied into the pad's own string and the copied
  // pointer cleared, so the caller may free its text after this call.
  pad.desc = *desc;
  pad.has_name = desc->name != nullptr;
  if (pad.has_name) pad.name = desc->name;
  pad.desc.name = nullptr;
  s.pads.push_back(std::move(pad));
  return s.pads.back().id;
}

void lrk_double_disconnect(std::uint32_t id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Handles to the pad stay open and still have to be closed by whoever opened them.
  std::erase_if(s.pads, [&](const DoublePad& pad) { return pad.id == id; });
}

void lrk_double_set_button(std::uint32_t id, int button, bool down) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // An unknown id or an out-of-range button is silently ignored.
  if (DoublePad* pad = find(s, id); pad != nullptr && button >= 0 && button < 32) {
    pad->buttons[static_cast<std::size_t>(button)] = down;
  }
}

void lrk_double_set_axis(std::uint32_t id, int axis, std::int16_t value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (DoublePad* pad = find(s, id); pad != nullptr && axis >= 0 && axis < 8) {
    pad->axes[static_cast<std::size_t>(axis)] = value;
  }
}

void lrk_double_set_power(std::uint32_t id, int power_state, int percent) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (DoublePad* pad = find(s, id)) {
    pad->desc.power_state = power_state;
    pad->desc.percent = percent;
  }
}

void lrk_double_set_sensor(std::uint32_t id, int type, const float* xyz, bool readable) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  DoublePad* pad = find(s, id);
  if (pad == nullptr || type < 1 || type > 2) return;
  auto index = static_cast<std::size_t>(type);
  // A null xyz keeps the previous values, so readability can be switched on its own.
  if (xyz != nullptr) std::copy(xyz, xyz + 3, pad->sensor[index].begin());
  pad->sensor_readable[index] = readable;
}

void lrk_double_set_open_fails(std::uint32_t id, bool fails) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (DoublePad* pad = find(s, id)) pad->open_fails = fails;
}

void lrk_double_set_list_twice(bool twice) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.list_twice = twice;
}

void lrk_double_set_init_result(bool started) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.init_result = started;
}

void lrk_double_set_rumble_result(bool accepted) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.rumble_result = accepted;
}

int lrk_double_calls(const char* entry_point) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  static constexpr std::array<std::string_view, 25> known = {"SDL_SetHint",
                                                             "SDL_Init",
                                                             "SDL_Quit",
                                                             "SDL_PumpEvents",
                                                             "SDL_UpdateGamepads",
                                                             "SDL_GetGamepads",
                                                             "SDL_free",
                                                             "SDL_OpenGamepad",
                                                             "SDL_CloseGamepad",
                                                             "SDL_GetGamepadName",
                                                             "SDL_GetGamepadType",
                                                             "SDL_GetGamepadVendor",
                                                             "SDL_GetGamepadProduct",
                                                             "SDL_GetGamepadGUIDForID",
                                                             "SDL_GUIDToString",
                                                             "SDL_GetGamepadButton",
                                                             "SDL_GetGamepadAxis",
                                                             "SDL_GamepadHasSensor",
                                                             "SDL_SetGamepadSensorEnabled",
                                                             "SDL_GetGamepadSensorData",
                                                             "SDL_RumbleGamepad",
                                                             "SDL_GetGamepadProperties",
                                                             "SDL_GetBooleanProperty",
                                                             "SDL_GetGamepadPowerInfo",
                                                             "SDL_GetGamepadConnectionState"};
  // Tells a misspelt name, -1, from an entry point that was never called, 0. A new entry point has
  // to be added to the list above or its count cannot be read.
  if (std::find(known.begin(), known.end(), std::string_view(entry_point)) == known.end()) {
    return -1;
  }
  auto found = s.calls.find(std::string_view(entry_point));
  return found == s.calls.end() ? 0 : found->second;
}

int lrk_double_open_handles() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(std::count_if(s.handles.begin(), s.handles.end(),
                                        [](const auto& handle) { return handle->open; }));
}

int lrk_double_misuse() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.misuse;
}

bool lrk_double_initialised() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.initialised;
}

std::uint32_t lrk_double_last_init_flags() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.last_init_flags;
}

std::size_t lrk_double_hints(char* out, std::size_t size) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (out != nullptr && size > 0) {
    // Leaves one byte for the terminator: with 20 bytes of hints and a size of 8, 7 bytes are
    // copied. The result is still 20, so a first call with a null buffer can measure the length.
    std::size_t n = std::min(size - 1, s.hints.size());
    std::memcpy(out, s.hints.data(), n);
    out[n] = '\0';
  }
  return s.hints.size();
}

int lrk_double_rumble_count() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.rumbles.size());
}

bool lrk_double_rumble_at(int index, LrkDoubleRumble* out) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Index 0 is the oldest rumble; a bad index or a null target returns false and writes nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= s.rumbles.size() || out == nullptr) {
    return false;
  }
  *out = s.rumbles[static_cast<std::size_t>(index)];
  return true;
}

}  // extern "C"
