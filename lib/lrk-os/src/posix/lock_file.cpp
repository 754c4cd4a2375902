// Lock files on POSIX: open(O_CLOEXEC) + flock(LOCK_EX | LOCK_NB). The descriptor is
// close-on-exec so that a program started while the lock is held (the relaunched launcher) does
// not keep it held for its whole life.
#include "lrk/os/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace lrk::os {

struct LockFile::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

LockFile::LockFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LockFile::LockFile(LockFile&&) noexcept = default;
LockFile& LockFile::operator=(LockFile&&) noexcept = default;
LockFile::~LockFile() = default;

std::expected<std::optional<LockFile>, std::error_code> LockFile::try_lock(
    const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  do {
    impl->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (impl->fd < 0 && errno == EINTR);
  if (impl->fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  int result;
  do {
    result = ::flock(impl->fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno == EWOULDBLOCK) return std::optional<LockFile>();
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return std::optional<LockFile>(LockFile(std::move(impl)));
}

}  // namespace lrk::os
