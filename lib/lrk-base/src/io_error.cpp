// I/O error texts: the system's message with its code, as players and support read them.
#include "lrk/base/io_error.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "lrk/os/file.hpp"

namespace lrk {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", os::system_error_message(code), code);
}

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace lrk
