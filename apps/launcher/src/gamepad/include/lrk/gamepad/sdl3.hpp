// Our declarations of the part of SDL 3's C interface that the controller thread uses: types,
// constants and the signatures of the 25 entry points, as SDL 3.2 defines them. SDL itself is
// loaded at run time and never compiled against.
#pragma once

#include <cstdint>

namespace lrk::sdl {

// An open gamepad; SDL owns what lies behind it.
struct Gamepad;

using JoystickID = std::uint32_t;
using PropertiesID = std::uint32_t;
using InitFlags = std::uint32_t;

struct GUID {
  std::uint8_t data[16];
};
static_assert(sizeof(GUID) == 16, "SDL_GUID is passed and returned by value as 16 bytes");

// C enumerations are int-sized on every platform SDL supports.
using GamepadType = int;
using GamepadButton = int;
using GamepadAxis = int;
using SensorType = int;
using PowerState = int;
using JoystickConnectionState = int;

inline constexpr InitFlags init_joystick = 0x200;
inline constexpr InitFlags init_haptic = 0x1000;
inline constexpr InitFlags init_gamepad = 0x2000;
inline constexpr InitFlags init_events = 0x4000;
inline constexpr InitFlags init_sensor = 0x8000;

inline constexpr SensorType sensor_accel = 1;
inline constexpr SensorType sensor_gyro = 2;

// The buffer that SDL_GUIDToString fills: 32 hexadecimal digits and a terminating zero.
inline constexpr int guid_text_size = 33;

// The entry points, named after SDL's functions. SDLCALL is the platform's C calling convention
// on every 64-bit target, so no attribute is needed.
extern "C" {
using SetHintFn = bool (*)(const char* name, const char* value);
using InitFn = bool (*)(InitFlags flags);
using QuitFn = void (*)();
using PumpEventsFn = void (*)();
using UpdateGamepadsFn = void (*)();
using GetGamepadsFn = JoystickID* (*)(int* count);
using FreeFn = void (*)(void* memory);
using OpenGamepadFn = Gamepad* (*)(JoystickID instance_id);
using CloseGamepadFn = void (*)(Gamepad* gamepad);
using GetGamepadNameFn = const char* (*)(Gamepad* gamepad);
using GetGamepadTypeFn = GamepadType (*)(Gamepad* gamepad);
using GetGamepadVendorFn = std::uint16_t (*)(Gamepad* gamepad);
using GetGamepadProductFn = std::uint16_t (*)(Gamepad* gamepad);
using GetGamepadGUIDForIDFn = GUID (*)(JoystickID instance_id);
using GUIDToStringFn = void (*)(GUID guid, char* text, int text_size);
using GetGamepadButtonFn = bool (*)(Gamepad* gamepad, GamepadButton button);
using GetGamepadAxisFn = std::int16_t (*)(Gamepad* gamepad, GamepadAxis axis);
using GamepadHasSensorFn = bool (*)(Gamepad* gamepad, SensorType type);
using SetGamepadSensorEnabledFn = bool (*)(Gamepad* gamepad, SensorType type, bool enabled);
using GetGamepadSensorDataFn = bool (*)(Gamepad* gamepad, SensorType type, float* data,
                                        int num_values);
using RumbleGamepadFn = bool (*)(Gamepad* gamepad, std::uint16_t low_frequency,
                                 std::uint16_t high_frequency, std::uint32_t duration_ms);
using GetGamepadPropertiesFn = PropertiesID (*)(Gamepad* gamepad);
using GetBooleanPropertyFn = bool (*)(PropertiesID props, const char* name, bool default_value);
using GetGamepadPowerInfoFn = PowerState (*)(Gamepad* gamepad, int* percent);
using GetGamepadConnectionStateFn = JoystickConnectionState (*)(Gamepad* gamepad);
}

}  // namespace lrk::sdl
