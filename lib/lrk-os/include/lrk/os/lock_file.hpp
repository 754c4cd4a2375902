// Exclusive lock files between processes: holding the open file is the lock, the file's
// existence means nothing.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace lrk::os {

// A lock file held exclusively by this object. Children never inherit it. Move-only; the
// destructor closes the file, which releases the lock.
class LockFile {
 public:
  // Opens the file for reading and writing (created when missing, never truncated) and takes it
  // exclusively without waiting. None when another holder has it; the system's error for any
  // other failure.
  static std::expected<std::optional<LockFile>, std::error_code> try_lock(
      const std::filesystem::path& path);

  LockFile(LockFile&&) noexcept;
  LockFile& operator=(LockFile&&) noexcept;
  ~LockFile();

 private:
  struct Impl;
  explicit LockFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lrk::os
