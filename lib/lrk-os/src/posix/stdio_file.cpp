// C streams on POSIX: fopen with "e" (O_CLOEXEC).
#include "lrk/os/stdio_file.hpp"

#include <cerrno>

namespace lrk::os {

std::expected<std::FILE*, std::error_code> open_stdio_for_reading(
    const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
  return file;
}

}  // namespace lrk::os
