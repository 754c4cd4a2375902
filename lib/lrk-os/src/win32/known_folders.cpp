// Known folders on Windows: the program's path from GetModuleFileNameW, per-user data in
// %LOCALAPPDATA%.
#include "lrk/os/known_folders.hpp"

#include "win32.hpp"

namespace lrk::os {

std::optional<std::filesystem::path> current_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A result that fills the buffer has been cut short: try again with more room.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(std::move(buffer));
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> user_data_home(const EnvLookup& env) {
  return env("LOCALAPPDATA");
}

}  // namespace lrk::os
