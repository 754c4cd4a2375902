// The process environment: variables read as text or as native paths, and a lookup that tests
// can replace with a fake environment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lrk::os {

// The value of a variable as the system holds it (bytes on POSIX, UTF-8 on Windows), or none when
// it is not set. A variable set to an empty value is set.
std::optional<std::string> get_env(std::string_view name);

// The value of a variable as a native path, without a text conversion that could lose anything;
// none when it is not set.
std::optional<std::filesystem::path> get_env_path(std::string_view name);

// Sets a variable of this process's environment (UTF-8 on Windows), or removes it when `value` is
// none; children started later inherit the change. Not safe while another thread reads the
// environment.
void set_env(std::string_view name, const std::optional<std::string>& value);

// The program's arguments after its name, as UTF-8 text on Windows (read from the system's
// UTF-16 command line, not from the code-page `argv`; an unpaired surrogate keeps its own three
// bytes, which no text holds), as the system's bytes on POSIX.
std::vector<std::string> program_arguments(int argc, char** argv);

// Looks variables up as native paths. Components that read the environment take one of these so
// that tests can hand them a fake environment.
using EnvLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// The lookup of this process's own environment (get_env_path).
EnvLookup process_env();

}  // namespace lrk::os
