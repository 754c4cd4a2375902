// The process environment on POSIX: getenv, values kept as the bytes the system holds.
#include "lrk/os/environment.hpp"

#include <cstdlib>

namespace lrk::os {

std::optional<std::string> get_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> get_env_path(std::string_view name) {
  // POSIX paths are bytes, so the value becomes a path without any conversion.
  auto value = get_env(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  const std::string key(name);
  if (value) {
    ::setenv(key.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc <= 1 || argv == nullptr) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

EnvLookup process_env() {
  return [](std::string_view name) { return get_env_path(name); };
}

}  // namespace lrk::os
