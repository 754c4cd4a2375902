// Resolving the SDL 3 entry points of a loaded library, and starting SDL.
#include "lrk/gamepad/sdl_api.hpp"

namespace lrk::gamepad {

std::expected<SdlApi, std::string> SdlApi::load(os::DynamicLibrary library) {
  SdlApi api(std::move(library));
  std::string failure;
  std::size_t index = 0;
  // Each lookup runs only while all before it succeeded, in the order of sdl_entry_points; on a
  // miss `api` goes out of scope and unloads the library.
  auto resolve = [&](auto& slot) {
    using Fn = std::remove_reference_t<decltype(slot)>;
    auto found = api.m_library.symbol<Fn>(sdl_entry_points[index++]);
    if (!found) {
      failure = std::move(found.error());
      return false;
    }
    slot = *found;
    return true;
  };
  bool complete = resolve(api.set_hint) && resolve(api.init) && resolve(api.quit) &&
                  resolve(api.pump_events) && resolve(api.update_gamepads) &&
                  resolve(api.get_gamepads) && resolve(api.free) && resolve(api.open_gamepad) &&
                  resolve(api.close_gamepad) && resolve(api.get_gamepad_name) &&
                  resolve(api.get_gamepad_type) && resolve(api.get_gamepad_vendor) &&
                  resolve(api.get_gamepad_product) && resolve(api.get_gamepad_guid_for_id) &&
                  resolve(api.guid_to_string) && resolve(api.get_gamepad_button) &&
                  resolve(api.get_gamepad_axis) && resolve(api.gamepad_has_sensor) &&
                  resolve(api.set_gamepad_sensor_enabled) && resolve(api.get_gamepad_sensor_data) &&
                  resolve(api.rumble_gamepad) && resolve(api.get_gamepad_properties) &&
                  resolve(api.get_boolean_property) && resolve(api.get_gamepad_power_info) &&
                  resolve(api.get_gamepad_connection_state);
  if (!complete) return std::unexpected(std::move(failure));
  return api;
}

bool init_sdl(const SdlApi& api) {
  for (const auto& [name, value] : sdl_hints) (void)api.set_hint(name, value);
  return api.init(sdl_init_flags);
}

}  // namespace lrk::gamepad
