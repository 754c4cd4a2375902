// C streams of files, for libraries that read through one (libzip's archive source).
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <system_error>

namespace lrk::os {

// Opens the file for reading in binary mode, never inherited by a program started later. The
// caller closes the stream (fclose) or hands it to a library that does. Errors: the system's.
std::expected<std::FILE*, std::error_code> open_stdio_for_reading(
    const std::filesystem::path& path);

}  // namespace lrk::os
