// Whole-file writes through a ".part" sibling and a rename.
#include "lrk/base/atomic_file.hpp"

#include <system_error>

#include "lrk/base/io_error.hpp"
#include "lrk/os/file.hpp"
#include "lrk/os/move.hpp"

namespace lrk {

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path part = target;
  part += ".part";
  auto written = os::write_file_synced(part, bytes);
  if (written) {
    // Another program reading the old file (a scanner, an editor) refuses the rename for a
    // moment; that is no reason to lose the write.
    const auto replaced = os::retry_transient([&] {
      const auto done = os::replace_file(part, target);
      return done ? std::error_code() : done.error();
    });
    if (replaced) written = std::unexpected(replaced);
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return fail(io_error_text(written.error()));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return fail(io_error_text(file.error()));
  auto size = file->size();
  if (!size) return fail(io_error_text(size.error()));
  std::string out;
  // The size is a hint only: the file may grow or shrink while it is read.
  std::uint64_t offset = 0;
  std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(*size + 1, 1u << 20)), '\0');
  for (;;) {
    auto n = file->read_at(
        offset, std::span(reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size()));
    if (!n) return fail(io_error_text(n.error()));
    if (*n == 0) break;
    out.append(chunk.data(), *n);
    offset += *n;
  }
  return out;
}

}  // namespace lrk
