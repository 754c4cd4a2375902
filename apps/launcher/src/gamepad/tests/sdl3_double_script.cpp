// Gamepads of the SDL 3 test double scripted from outside the process: a whole program that
// loads the double (the launcher under a WebDriver test) picks up the commands a test appends to
// the file named by LRK_SDL3_DOUBLE_SCRIPT, one a line, each time its controller thread polls.
//   connect <type> <vendor> <product> <battery percent, -1 for none> <name, to the line's end>
//   axis <pad id> <axis> <value -32768..32767>
//   button <pad id> <button> <0 or 1>
//   disconnect <pad id>
// Pad ids count from 1 in the order of the connect lines. A line that does not read is skipped.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

#include "sdl3_double_control.hpp"

namespace {

// SDL's power and connection states: a pad with a battery figure runs on its battery over the
// air, one without is on a cable.
constexpr int power_unknown = 0;
constexpr int power_on_battery = 1;
constexpr int connection_wired = 1;
constexpr int connection_wireless = 2;

void apply(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "connect") {
    LrkDoublePad pad{};
    unsigned vendor = 0;
    unsigned product = 0;
    in >> pad.type >> std::hex >> vendor >> product >> std::dec >> pad.percent;
    std::string name;
    std::getline(in >> std::ws, name);
    if (!in && name.empty()) return;
    pad.name = name.c_str();
    pad.vendor = static_cast<std::uint16_t>(vendor);
    pad.product = static_cast<std::uint16_t>(product);
    pad.guid[0] = 0x03;
    pad.guid[4] = static_cast<std::uint8_t>(vendor & 0xFF);
    pad.guid[5] = static_cast<std::uint8_t>(vendor >> 8);
    pad.guid[8] = static_cast<std::uint8_t>(product & 0xFF);
    pad.guid[9] = static_cast<std::uint8_t>(product >> 8);
    pad.cap_rumble = true;
    const bool on_battery = pad.percent >= 0;
    pad.power_state = on_battery ? power_on_battery : power_unknown;
    pad.connection = on_battery ? connection_wireless : connection_wired;
    lrk_double_connect(&pad);
  } else if (command == "axis") {
    std::uint32_t id = 0;
    int axis = 0;
    int value = 0;
    if (in >> id >> axis >> value) lrk_double_set_axis(id, axis, static_cast<std::int16_t>(value));
  } else if (command == "button") {
    std::uint32_t id = 0;
    int button = 0;
    int down = 0;
    if (in >> id >> button >> down) lrk_double_set_button(id, button, down != 0);
  } else if (command == "disconnect") {
    std::uint32_t id = 0;
    if (in >> id) lrk_double_disconnect(id);
  }
}

}  // namespace

extern "C" void lrk_double_run_script() {
  static const char* const path = std::getenv("LRK_SDL3_DOUBLE_SCRIPT");
  if (path == nullptr) return;
  static std::mutex mutex;
  static std::streamoff offset = 0;
  static std::string partial;
  std::lock_guard lock(mutex);
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  file.seekg(offset);
  const std::string fresh((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  offset += static_cast<std::streamoff>(fresh.size());
  partial += fresh;
  for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
    apply(partial.substr(0, end));
    partial.erase(0, end + 1);
  }
}
