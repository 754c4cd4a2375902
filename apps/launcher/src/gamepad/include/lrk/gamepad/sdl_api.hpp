// The table of the 25 SDL 3 entry points of one loaded library, and the start of SDL.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "lrk/gamepad/sdl3.hpp"
#include "lrk/os/dynamic_library.hpp"

namespace lrk::gamepad {

// The entry points in the order in which they are looked up.
inline constexpr std::array<const char*, 25> sdl_entry_points = {
    "SDL_SetHint",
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
    "SDL_GetGamepadConnectionState",
};

// The hints set before every start of SDL, in this order.
inline constexpr std::array<std::pair<const char*, const char*>, 11> sdl_hints = {{
    {"SDL_JOYSTICK_HIDAPI", "1"},
    {"SDL_JOYSTICK_HIDAPI_PS4", "1"},
    {"SDL_JOYSTICK_HIDAPI_PS5", "1"},
    {"SDL_JOYSTICK_HIDAPI_SWITCH", "1"},
    {"SDL_JOYSTICK_HIDAPI_SWITCH2", "1"},
    {"SDL_JOYSTICK_HIDAPI_JOY_CONS", "1"},
    {"SDL_JOYSTICK_HIDAPI_COMBINE_JOY_CONS", "1"},
    {"SDL_JOYSTICK_HIDAPI_GAMECUBE", "1"},
    {"SDL_HIDAPI_LIBUSB", "1"},
    {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"},
    {"SDL_JOYSTICK_HIDAPI_SWITCH_HOME_LED", "0"},
}};

// Joystick, haptic, gamepad, events and sensor subsystems.
inline constexpr sdl::InitFlags sdl_init_flags =
    sdl::init_joystick | sdl::init_haptic | sdl::init_gamepad | sdl::init_events | sdl::init_sensor;
static_assert(sdl_init_flags == 0xF200);

// The entry points of one loaded SDL 3 library, together with the library, which the table owns:
// destroying the table unloads SDL. A table is only ever complete. Move-only; used on the
// controller thread alone.
struct SdlApi {
  sdl::SetHintFn set_hint = nullptr;
  sdl::InitFn init = nullptr;
  sdl::QuitFn quit = nullptr;
  sdl::PumpEventsFn pump_events = nullptr;
  sdl::UpdateGamepadsFn update_gamepads = nullptr;
  sdl::GetGamepadsFn get_gamepads = nullptr;
  sdl::FreeFn free = nullptr;
  sdl::OpenGamepadFn open_gamepad = nullptr;
  sdl::CloseGamepadFn close_gamepad = nullptr;
  sdl::GetGamepadNameFn get_gamepad_name = nullptr;
  sdl::GetGamepadTypeFn get_gamepad_type = nullptr;
  sdl::GetGamepadVendorFn get_gamepad_vendor = nullptr;
  sdl::GetGamepadProductFn get_gamepad_product = nullptr;
  sdl::GetGamepadGUIDForIDFn get_gamepad_guid_for_id = nullptr;
  sdl::GUIDToStringFn guid_to_string = nullptr;
  sdl::GetGamepadButtonFn get_gamepad_button = nullptr;
  sdl::GetGamepadAxisFn get_gamepad_axis = nullptr;
  sdl::GamepadHasSensorFn gamepad_has_sensor = nullptr;
  sdl::SetGamepadSensorEnabledFn set_gamepad_sensor_enabled = nullptr;
  sdl::GetGamepadSensorDataFn get_gamepad_sensor_data = nullptr;
  sdl::RumbleGamepadFn rumble_gamepad = nullptr;
  sdl::GetGamepadPropertiesFn get_gamepad_properties = nullptr;
  sdl::GetBooleanPropertyFn get_boolean_property = nullptr;
  sdl::GetGamepadPowerInfoFn get_gamepad_power_info = nullptr;
  sdl::GetGamepadConnectionStateFn get_gamepad_connection_state = nullptr;

  // Looks the 25 entry points up in table order and takes the library over. The first missing
  // name ends the lookups; the library is then unloaded and the error is the system's text for
  // that name (nobody shows it).
  static std::expected<SdlApi, std::string> load(os::DynamicLibrary library);

  SdlApi(SdlApi&&) noexcept = default;
  SdlApi& operator=(SdlApi&&) noexcept = default;

 private:
  explicit SdlApi(os::DynamicLibrary library) : m_library(std::move(library)) {}
  os::DynamicLibrary m_library;
};

// Sets the 11 hints (results ignored), then starts SDL with sdl_init_flags and answers whether it
// started. Controller thread only.
bool init_sdl(const SdlApi& api);

}  // namespace lrk::gamepad
