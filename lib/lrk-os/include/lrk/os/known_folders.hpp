// Where the running program lives and where per-user application data belongs.
#pragma once

#include <filesystem>
#include <optional>

#include "lrk/os/environment.hpp"

namespace lrk::os {

// The full path of the running program, or none when the system cannot tell.
std::optional<std::filesystem::path> current_program_path();

// The folder under which programs keep per-user data, as the environment names it; none when it
// names none. POSIX: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share when HOME
// is set and not empty. Windows: %LOCALAPPDATA%, unchanged.
std::optional<std::filesystem::path> user_data_home(const EnvLookup& env);

}  // namespace lrk::os
