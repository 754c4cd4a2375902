// I/O error texts: the system's message with its code, as players and support read them.
#include "lrk/base/io_error.hpp"

#include <fmt/format.h>

#include "lrk/os/file.hpp"

namespace lrk {

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", os::system_error_message(error.value()), error.value());
  }
  return error.message();
}

}  // namespace lrk
