// I/O error texts: the system's message with its code, as players and support read them.
#include "lrk/base/io_error.hpp"

#include <fmt/format.h>

#include "lrk/os/file.hpp"

namespace lrk {

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return fmt::format("{} (os error {})", os::system_error_message(error.value()), error.value());
  }
  // errno values: the same numbers as the system's codes on POSIX, but a space of their own on
  // Windows, where the standard library reports some failures through them.
  if (error.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", error.message(), error.value());
  }
  return error.message();
}

}  // namespace lrk
