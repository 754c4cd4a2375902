// Files on POSIX: open(O_CLOEXEC), pread, fsync and rename(2).
#include "lrk/os/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lrk::os {

struct ReadFile::Impl {
  int fd = -1;
  // The contents of a file given in memory; used only while fd is -1.
  std::vector<std::uint8_t> bytes;
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {
std::error_code last_error() { return {errno, std::system_category()}; }
}  // namespace

ReadFile::ReadFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ReadFile::ReadFile(ReadFile&&) noexcept = default;
ReadFile& ReadFile::operator=(ReadFile&&) noexcept = default;
ReadFile::~ReadFile() = default;

std::expected<ReadFile, std::error_code> ReadFile::open(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  do {
    impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (impl->fd < 0 && errno == EINTR);
  if (impl->fd < 0) return std::unexpected(last_error());
  // A folder opens for reading on POSIX; reading it fails later with EISDIR, which is the text
  // a user should see, so nothing more is checked here.
  return ReadFile(std::move(impl));
}

ReadFile ReadFile::from_bytes(std::vector<std::uint8_t> bytes) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  return ReadFile(std::move(impl));
}

std::expected<std::uint64_t, std::error_code> ReadFile::size() const {
  if (m_impl->fd < 0) return m_impl->bytes.size();
  struct stat st {};
  if (::fstat(m_impl->fd, &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, std::error_code> ReadFile::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> out) const {
  if (m_impl->fd < 0) {
    const auto& bytes = m_impl->bytes;
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(bytes.size() - offset));
    if (n > 0) std::memcpy(out.data(), bytes.data() + offset, n);
    return n;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(std::error_code(EINVAL, std::system_category()));
    }
    const ssize_t n = ::pread(m_impl->fd, out.data() + done, out.size() - done,
                              static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void ReadFile::advise_sequential(std::uint64_t offset, std::uint64_t length) const {
  if (m_impl->fd < 0) return;
  ::posix_fadvise(m_impl->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_SEQUENTIAL);
}

std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::string_view bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // close() can report a deferred write error (network file systems); it must not be lost.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  // Without syncing the folder the rename itself may not survive a crash; failing to sync it
  // does not undo the rename, so it is not reported.
  const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<bool, std::error_code> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(last_error());
}

std::expected<std::chrono::sys_seconds, std::error_code> modification_time(
    const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  // tv_sec is already rounded down: the nanoseconds beside it never go below zero.
  return std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec));
}

std::string system_error_message(int code) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

std::expected<std::filesystem::path, std::error_code> canonical_path(
    const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return std::unexpected(error);
  return canonical;
}

}  // namespace lrk::os
