// Exact reads through a NUP file's handle and the I/O error values they produce.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lrk/base/io_error.hpp"
#include "lrk/nup/container.hpp"
#include "lrk/os/file.hpp"

namespace lrk::nup::detail {

// A file that ends before the bytes its records promise: the read itself worked, so there is
// no OS error code to describe it.
inline constexpr const char* unexpected_end_text = "unexpected end of file";

inline NupError io_failure(const std::error_code& error) {
  return NupError::io(io_error_text(error));
}

// Reads exactly out.size() bytes at `offset`; a short read is an Io failure.
inline NupResult<void> read_exact(const os::ReadFile& file, std::uint64_t offset,
                                  std::span<std::uint8_t> out) {
  const auto got = file.read_at(offset, out);
  if (!got) return std::unexpected(io_failure(got.error()));
  if (*got != out.size()) return std::unexpected(NupError::io(unexpected_end_text));
  return {};
}

}  // namespace lrk::nup::detail
