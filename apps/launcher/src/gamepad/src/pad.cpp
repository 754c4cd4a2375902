// Opening, describing and reading gamepads through SDL, and the JSON forms of what leaves the
// controller thread.
#include "lrk/gamepad/pad.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"
#include "lrk/gamepad/sdl_api.hpp"

namespace lrk::gamepad {

namespace {

constexpr std::uint16_t nintendo_vendor = 0x057E;

// Indexed by SDL's gamepad type number, so the order must follow SDL's enumeration. describe()
// compares against these spellings, and they also go out in the JSON.
constexpr std::array<std::string_view, 12> type_names = {
    "unknown", "standard",   "xbox360",     "xboxone",      "ps3",         "ps4",
    "ps5",     "switch_pro", "joycon_left", "joycon_right", "joycon_pair", "gamecube"};

// The percentage starts at -1, so a charge that SDL does not know yields no value. State 1 with 80
// gives 80; state 3 with -1 gives nothing.
std::optional<std::int32_t> read_battery(const SdlApi& api, sdl::Gamepad* handle) {
  int percent = -1;
  sdl::PowerState state = api.get_gamepad_power_info(handle, &percent);
  // Power states: -1 error, 0 unknown, 1 on battery, 2 no battery, 3 charging, 4 charged.
  if (state > 0 && percent >= 0) return percent;
  return std::nullopt;
}

// SDL reports 1 for wired and 2 for wireless; invalid and unknown states stay undecided instead of
// passing for wireless.
std::optional<bool> wired_from(sdl::JoystickConnectionState state) {
  if (state == 1) return true;
  if (state == 2) return false;
  return std::nullopt;
}

// The zero-filled buffer and the search for the terminator bound the text to the array, even if no
// terminator were written.
std::string guid_text(const SdlApi& api, sdl::JoystickID id) {
  std::array<char, sdl::guid_text_size> text{};
  api.guid_to_string(api.get_gamepad_guid_for_id(id), text.data(), sdl::guid_text_size);
  auto end = std::find(text.begin(), text.end(), '\0');
  return lossy_utf8(std::string_view(text.data(), static_cast<std::size_t>(end - text.begin())));
}

// Describes a gamepad that was just opened, asking SDL in a fixed order.
Pad describe(const SdlApi& api, sdl::JoystickID id, sdl::Gamepad* handle) {
  Pad pad;
  pad.handle = handle;
  PadInfo& info = pad.info;
  info.id = id;
  const char* name = api.get_gamepad_name(handle);
  info.name = name != nullptr ? lossy_utf8(name) : std::string("Controller");
  info.guid = guid_text(api, id);
  info.type = std::string(pad_type_name(api.get_gamepad_type(handle)));
  std::uint16_t vendor = api.get_gamepad_vendor(handle);
  std::uint16_t product = api.get_gamepad_product(handle);
  info.gen2 = is_gen2(vendor, product);
  // The vendor alone settles the layout here; the type check further down adds pads of other
  // vendors that SDL reports as a Nintendo type.
  pad.nintendo_layout = vendor == nintendo_vendor;
  sdl::PropertiesID props = api.get_gamepad_properties(handle);
  info.has_gyro = api.gamepad_has_sensor(handle, sdl::sensor_gyro);
  info.has_accel = api.gamepad_has_sensor(handle, sdl::sensor_accel);
  // SDL delivers no sensor data until the sensor is enabled, and read_pad_state relies on this
  // having been done when the pad was opened.
  if (info.has_gyro) (void)api.set_gamepad_sensor_enabled(handle, sdl::sensor_gyro, true);
  if (info.has_accel) (void)api.set_gamepad_sensor_enabled(handle, sdl::sensor_accel, true);
  info.battery = read_battery(api, handle);
  info.wired = wired_from(api.get_gamepad_connection_state(handle));
  if (info.type == "switch_pro" || info.type == "joycon_left" || info.type == "joycon_right" ||
      info.type == "joycon_pair" || info.type == "gamecube") {
    pad.nintendo_layout = true;
  }
  // The last argument is the answer for a property that is not set, so an unreported capability
  // counts as absent.
  info.has_rumble = api.get_boolean_property(props, "SDL.joystick.cap.rumble", false);
  info.has_trigger_rumble =
      api.get_boolean_property(props, "SDL.joystick.cap.trigger_rumble", false);
  info.has_led = api.get_boolean_property(props, "SDL.joystick.cap.rgb_led", false) ||
                 api.get_boolean_property(props, "SDL.joystick.cap.player_led", false);
  return pad;
}

// A float as the JSON number of its shortest decimal form, so that -1.0000305f is written as
// -1.0000305 and not as the longer text of the double it widens to. Not finite: null.
json::Writer float_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest form of any finite float fits well within 32 characters, so the conversion cannot
  // run out of room.
  std::array<char, 32> text{};
  // The float overload writes the fewest digits that identify the float, and these are then parsed
  // as a double. 0.1f thus passes through the text 0.1, where direct widening would give
  // 0.10000000149011612.
  auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  double shortest = 0;
  std::from_chars(text.data(), written.ptr, shortest);
  return shortest;
}

json::Writer triple_value(const std::optional<std::array<float, 3>>& triple) {
  if (!triple) return nullptr;
  json::Writer array = json::Writer::array();
  for (float value : *triple) array.push_back(float_value(value));
  return array;
}

// Unknown battery and wired values are written as null, so every record has the same keys.
json::Writer pad_info_value(const PadInfo& pad) {
  json::Writer object = json::Writer::object();
  object["id"] = pad.id;
  object["guid"] = pad.guid;
  object["name"] = pad.name;
  object["type"] = pad.type;
  object["gen2"] = pad.gen2;
  object["has_gyro"] = pad.has_gyro;
  object["has_accel"] = pad.has_accel;
  object["has_rumble"] = pad.has_rumble;
  object["has_trigger_rumble"] = pad.has_trigger_rumble;
  object["has_led"] = pad.has_led;
  object["battery"] = pad.battery ? json::Writer(*pad.battery) : json::Writer(nullptr);
  object["wired"] = pad.wired ? json::Writer(*pad.wired) : json::Writer(nullptr);
  return object;
}

std::string dump(const json::Writer& value) {
  // Texts that come from SDL were made valid UTF-8 already; replacing keeps a stray record from
  // turning into an exception here.
  return value.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

}  // namespace

// Numbers outside the table, negative ones included, fall back to "unknown", so a type added by a
// later SDL cannot index past the end.
std::string_view pad_type_name(sdl::GamepadType type) {
  if (type < 1 || type > 11) return type_names[0];
  return type_names[static_cast<std::size_t>(type)];
}

// Product numbers are assigned by each vendor for itself, so they mean something only once the
// vendor matches.
bool is_gen2(std::uint16_t vendor, std::uint16_t product) {
  if (vendor != nintendo_vendor) return false;
  return product == 0x2066 || product == 0x2067 || product == 0x2069 || product == 0x2073;
}

// Brings pads in line with what SDL lists: closes those that are gone, opens the new ones, then
// rereads every battery. The vector holds the open handles, and whoever empties it has to close
// them first, as release_pads does.
void refresh_pads(const SdlApi& api, std::vector<Pad>& pads) {
  std::vector<sdl::JoystickID> ids;
  int count = 0;
  // SDL allocates the list and the caller has to free it. A null list leaves ids empty, so every
  // open pad is closed below.
  if (sdl::JoystickID* listed = api.get_gamepads(&count)) {
    if (count > 0) ids.assign(listed, listed + count);
    api.free(listed);
  }
  auto listed = [&](sdl::JoystickID id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };

  // Surviving pads keep their handle and relative order, and new ones are appended. rescan()
  // compares lists in order, so reshuffling them would send needless events.
  std::vector<Pad> kept;
  kept.reserve(pads.size());
  for (Pad& pad : pads) {
    if (listed(pad.info.id)) {
      kept.push_back(pad);
    } else {
      api.close_gamepad(pad.handle);
    }
  }
  pads = std::move(kept);

  for (sdl::JoystickID id : ids) {
    // Checked against the growing vector, so an id that SDL lists twice is opened only once.
    bool known =
        std::any_of(pads.begin(), pads.end(), [&](const Pad& pad) { return pad.info.id == id; });
    if (known) continue;
    sdl::Gamepad* handle = api.open_gamepad(id);
    if (handle == nullptr) continue;  // tried again at the next refresh
    // Until the pad is in the vector nothing else holds the handle, so a failure while describing
    // or storing it must close it here.
    try {
      pads.push_back(describe(api, id, handle));
    } catch (...) {
      api.close_gamepad(handle);
      throw;
    }
  }

  // The battery is the only detail reread for pads that stay connected; the rest, including wired,
  // dates from when the pad was opened.
  for (Pad& pad : pads) pad.info.battery = read_battery(api, pad.handle);
}

// Takes a snapshot of the values from SDL's last update, without updating SDL itself. The array
// positions serve directly as SDL's button and axis numbers.
PadState read_pad_state(const SdlApi& api, const Pad& pad) {
  PadState state;
  for (std::size_t i = 0; i < state.buttons.size(); ++i) {
    state.buttons[i] = api.get_gamepad_button(pad.handle, static_cast<sdl::GamepadButton>(i));
  }
  for (std::size_t i = 0; i < state.axes.size(); ++i) {
    std::int16_t raw = api.get_gamepad_axis(pad.handle, static_cast<sdl::GamepadAxis>(i));
    // The range is not symmetric: 32767 gives exactly 1.0, but -32768 gives about -1.00003. The
    // value is not clamped.
    state.axes[i] = static_cast<float>(raw) / 32767.0f;
  }
  // A failed read gives no value rather than three zeros, which would look like a real
  // measurement.
  auto read_sensor = [&](sdl::SensorType type) -> std::optional<std::array<float, 3>> {
    std::array<float, 3> values{};
    if (!api.get_gamepad_sensor_data(pad.handle, type, values.data(), 3)) return std::nullopt;
    return values;
  };
  if (pad.info.has_gyro) state.gyro = read_sensor(sdl::sensor_gyro);
  if (pad.info.has_accel) state.accel = read_sensor(sdl::sensor_accel);
  return state;
}

std::string write_pad_list(std::span<const PadInfo> pads) {
  json::Writer array = json::Writer::array();
  for (const PadInfo& pad : pads) array.push_back(pad_info_value(pad));
  return dump(array);
}

// No state becomes the JSON text null. A sensor without a reading is null inside the object, while
// its key remains.
std::string write_pad_state(const std::optional<PadState>& state) {
  if (!state) return "null";
  json::Writer buttons = json::Writer::object();
  for (std::size_t i = 0; i < state->buttons.size(); ++i) {
    // The names are matched by position, so pad_button_names has to follow SDL's button order.
    buttons[std::string(pad_button_names[i])] = state->buttons[i];
  }
  json::Writer axes = json::Writer::object();
  for (std::size_t i = 0; i < state->axes.size(); ++i) {
    axes[std::string(pad_axis_names[i])] = float_value(state->axes[i]);
  }
  json::Writer object = json::Writer::object();
  object["buttons"] = std::move(buttons);
  object["axes"] = std::move(axes);
  object["gyro"] = triple_value(state->gyro);
  object["accel"] = triple_value(state->accel);
  return dump(object);
}

// Exceptions stop here, so a failed report cannot keep the controller loop from finishing a rescan
// or a release.
void emit_pads(EventSink& sink, std::span<const PadInfo> pads) {
  try {
    sink.emit("pads", write_pad_list(pads));
  } catch (...) {
    // Nobody is told: the pages get the next list that differs.
  }
}

}  // namespace lrk::gamepad
