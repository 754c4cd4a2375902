// Known folders on POSIX: the program's path from /proc/self/exe, per-user data by the XDG base
// directory rules.
#include "lrk/os/known_folders.hpp"

#include <unistd.h>

#include <string>

namespace lrk::os {

std::optional<std::filesystem::path> current_program_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // A result that fills the buffer may have been cut short: try again with more room.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(std::move(buffer));
    }
    if (buffer.size() >= 65536) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> user_data_home(const EnvLookup& env) {
  // The XDG rules ignore a value that is not an absolute path, an empty one included.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->is_absolute()) return *xdg;
  if (auto home = env("HOME"); home && !home->empty()) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace lrk::os
