// Lock files on Windows: the file opened with share mode 0, so that a second opener fails with a
// sharing violation. The handle is not inheritable, so a program started while the lock is held
// (the relaunched launcher) does not keep it held.
#include "lrk/os/lock_file.hpp"

#include "win32.hpp"

namespace lrk::os {

struct LockFile::Impl {
  win32::UniqueHandle handle;
};

LockFile::LockFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LockFile::LockFile(LockFile&&) noexcept = default;
LockFile& LockFile::operator=(LockFile&&) noexcept = default;
LockFile::~LockFile() = default;

std::expected<std::optional<LockFile>, std::error_code> LockFile::try_lock(
    const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->handle.reset(::CreateFileW(win32::file_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!impl->handle) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return std::optional<LockFile>();
    }
    return std::unexpected(win32::error_code_of(code));
  }
  return std::optional<LockFile>(LockFile(std::move(impl)));
}

}  // namespace lrk::os
