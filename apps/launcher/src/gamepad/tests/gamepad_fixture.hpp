// Test support: copies of the SDL 3 double and a handle on their control interface, a ready SDL
// table over a fresh copy, and an event sink that records what the controller thread sends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lrk/events/event_sink.hpp"
#include "lrk/gamepad/sdl_api.hpp"
#include "lrk/os/dynamic_library.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "sdl3_double_control.hpp"
#include "lrk/testing/eventually.hpp"

namespace lrk::gamepad::testing {

namespace fs = std::filesystem;

// Copies the built double (or its variant without SDL_GetGamepadConnectionState) to `target`.
// Every copy is a file of its own, so the system loads it as an instance of its own.
inline void install_double(const fs::path& target, bool partial = false) {
  fs::create_directories(target.parent_path());
  fs::copy_file(partial ? LRK_SDL3_DOUBLE_PARTIAL : LRK_SDL3_DOUBLE, target,
                fs::copy_options::overwrite_existing);
}

inline LrkDoublePad plain_pad(const char* name = "Test Pad") {
  LrkDoublePad pad{};
  pad.name = name;
  pad.type = 3;  // xboxone
  pad.vendor = 0x045E;
  pad.product = 0x0B12;
  for (std::uint8_t i = 0; i < 16; ++i) pad.guid[i] = static_cast<std::uint8_t>(i * 17);
  pad.cap_rumble = true;
  pad.power_state = 1;
  pad.percent = 80;
  pad.connection = 2;
  return pad;
}

// The control interface of one loaded copy of the double.
class SdlDouble {
 public:
  // Takes a reference to the copy at `path`, loading it when it is not loaded yet.
  explicit SdlDouble(const fs::path& path) : m_library(load(path)) {
    resolve(connect_, "lrk_double_connect");
    resolve(disconnect_, "lrk_double_disconnect");
    resolve(set_button_, "lrk_double_set_button");
    resolve(set_axis_, "lrk_double_set_axis");
    resolve(set_power_, "lrk_double_set_power");
    resolve(set_sensor_, "lrk_double_set_sensor");
    resolve(set_open_fails_, "lrk_double_set_open_fails");
    resolve(set_list_twice_, "lrk_double_set_list_twice");
    resolve(set_init_result_, "lrk_double_set_init_result");
    resolve(set_rumble_result_, "lrk_double_set_rumble_result");
    resolve(calls_, "lrk_double_calls");
    resolve(open_handles_, "lrk_double_open_handles");
    resolve(misuse_, "lrk_double_misuse");
    resolve(initialised_, "lrk_double_initialised");
    resolve(last_init_flags_, "lrk_double_last_init_flags");
    resolve(hints_, "lrk_double_hints");
    resolve(rumble_count_, "lrk_double_rumble_count");
    resolve(rumble_at_, "lrk_double_rumble_at");
  }

  std::uint32_t connect(const LrkDoublePad& pad) const { return connect_(&pad); }
  void disconnect(std::uint32_t id) const { disconnect_(id); }
  void set_button(std::uint32_t id, int button, bool down) const { set_button_(id, button, down); }
  void set_axis(std::uint32_t id, int axis, std::int16_t value) const {
    set_axis_(id, axis, value);
  }
  void set_power(std::uint32_t id, int state, int percent) const { set_power_(id, state, percent); }
  void set_sensor(std::uint32_t id, int type, std::array<float, 3> xyz,
                  bool readable = true) const {
    set_sensor_(id, type, xyz.data(), readable);
  }
  void set_open_fails(std::uint32_t id, bool fails) const { set_open_fails_(id, fails); }
  void set_list_twice(bool twice) const { set_list_twice_(twice); }
  void set_init_result(bool started) const { set_init_result_(started); }
  void set_rumble_result(bool accepted) const { set_rumble_result_(accepted); }
  int calls(const char* entry_point) const { return calls_(entry_point); }
  int open_handles() const { return open_handles_(); }
  int misuse() const { return misuse_(); }
  bool initialised() const { return initialised_(); }
  std::uint32_t last_init_flags() const { return last_init_flags_(); }
  std::string hints() const {
    std::string text(hints_(nullptr, 0) + 1, '\0');
    text.resize(hints_(text.data(), text.size()));
    return text;
  }
  std::vector<LrkDoubleRumble> rumbles() const {
    std::vector<LrkDoubleRumble> out(static_cast<std::size_t>(rumble_count_()));
    for (std::size_t i = 0; i < out.size(); ++i) rumble_at_(static_cast<int>(i), &out[i]);
    return out;
  }

 private:
  static os::DynamicLibrary load(const fs::path& path) {
    auto library = os::DynamicLibrary::open(path);
    if (!library) throw std::runtime_error("cannot load the SDL double: " + library.error());
    return std::move(*library);
  }
  template <class Fn>
  void resolve(Fn*& slot, const char* name) {
    auto found = m_library.symbol<Fn*>(name);
    if (!found) throw std::runtime_error("the SDL double lacks " + std::string(name));
    slot = *found;
  }

  os::DynamicLibrary m_library;
  decltype(&lrk_double_connect) connect_ = nullptr;
  decltype(&lrk_double_disconnect) disconnect_ = nullptr;
  decltype(&lrk_double_set_button) set_button_ = nullptr;
  decltype(&lrk_double_set_axis) set_axis_ = nullptr;
  decltype(&lrk_double_set_power) set_power_ = nullptr;
  decltype(&lrk_double_set_sensor) set_sensor_ = nullptr;
  decltype(&lrk_double_set_open_fails) set_open_fails_ = nullptr;
  decltype(&lrk_double_set_list_twice) set_list_twice_ = nullptr;
  decltype(&lrk_double_set_init_result) set_init_result_ = nullptr;
  decltype(&lrk_double_set_rumble_result) set_rumble_result_ = nullptr;
  decltype(&lrk_double_calls) calls_ = nullptr;
  decltype(&lrk_double_open_handles) open_handles_ = nullptr;
  decltype(&lrk_double_misuse) misuse_ = nullptr;
  decltype(&lrk_double_initialised) initialised_ = nullptr;
  decltype(&lrk_double_last_init_flags) last_init_flags_ = nullptr;
  decltype(&lrk_double_hints) hints_ = nullptr;
  decltype(&lrk_double_rumble_count) rumble_count_ = nullptr;
  decltype(&lrk_double_rumble_at) rumble_at_ = nullptr;
};

// A fresh copy of the double in a temporary folder, its control interface, and an SDL table
// loaded from it. The table is handed out once.
class DoubleFixture : public ::testing::Test {
 protected:
  DoubleFixture() : m_path(install(m_dir)), sdl(m_path) {}

  SdlApi take_api() {
    auto library = os::DynamicLibrary::open(m_path);
    EXPECT_TRUE(library.has_value());
    auto api = SdlApi::load(std::move(*library));
    if (!api) throw std::runtime_error("the SDL double did not give a table: " + api.error());
    return std::move(*api);
  }

 private:
  static fs::path install(const lrk::testing::TempDir& dir) {
    fs::path path = dir / std::string(names::sdl3_library);
    install_double(path);
    return path;
  }

  lrk::testing::TempDir m_dir;
  fs::path m_path;

 protected:
  SdlDouble sdl;
};

// Records the events it is given; tests wait for what they expect with a deadline.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(m_mutex);
      m_events.push_back({std::string(event), std::move(payload_json)});
    }
    m_changed.notify_all();
  }

  std::vector<Event> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
  }
  std::vector<std::string> payloads(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& event : events()) {
      if (event.name == name) out.push_back(event.payload);
    }
    return out;
  }

  // Waits until the recorded events satisfy `ready`; false when the deadline passes first.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return ready(m_events); });
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
};

using lrk::testing::eventually;

}  // namespace lrk::gamepad::testing
