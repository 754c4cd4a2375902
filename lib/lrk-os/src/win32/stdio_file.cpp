// C streams on Windows: _wfopen with the UTF-16 path and "N" (not inherited).
#include "lrk/os/stdio_file.hpp"

#include <cerrno>
#include <cstdio>

#include "win32.hpp"

namespace lrk::os {

std::expected<std::FILE*, std::error_code> open_stdio_for_reading(
    const std::filesystem::path& path) {
  std::FILE* file = ::_wfopen(win32::file_path(path).c_str(), L"rbN");
  if (file == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
  return file;
}

}  // namespace lrk::os
