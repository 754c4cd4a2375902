// Files: read-only handles that read at an offset, synced whole-file writes, atomic replace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lrk::os {

// An open file for reading. Other processes may keep reading, writing or deleting the file while
// it is open. Reads at an offset do not share a file position, but callers that need a sequence of
// reads to see one consistent file still serialise them. Move-only; the destructor closes.
class ReadFile {
 public:
  // Opens an existing file. On Windows a device (a name such as CON or NUL, in any folder) is
  // refused, since reading one may wait for ever.
  static std::expected<ReadFile, std::error_code> open(const std::filesystem::path& path);
  // The same reads over bytes held in memory, for readers handed a file's contents rather than
  // its path (a package received whole, a fuzzing input). Never fails.
  static ReadFile from_bytes(std::vector<std::uint8_t> bytes);

  ReadFile(ReadFile&&) noexcept;
  ReadFile& operator=(ReadFile&&) noexcept;
  ~ReadFile();

  // The file's length as the file system reports it now.
  std::expected<std::uint64_t, std::error_code> size() const;

  // Reads up to out.size() bytes starting at offset and returns how many were read; fewer only at
  // the end of the file. Interrupted reads are resumed.
  std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                      std::span<std::uint8_t> out) const;

  // Tells the system that the range will be read once from start to end.
  void advise_sequential(std::uint64_t offset, std::uint64_t length) const;

 private:
  struct Impl;
  explicit ReadFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Creates or truncates the file, writes all bytes and flushes them to the disk before closing.
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::string_view bytes);

// Renames `from` over `to` in one step (an existing target is replaced) and flushes the folder
// entry, so that after a crash either the old or the new file is found whole.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

// Whether the path names anything, links followed: false only when the system reports the path
// as not found (on Windows also a path through a file); any other failure of the query, such
// as a name the system refuses or a folder it may not look into, is returned.
std::expected<bool, std::error_code> path_exists(const std::filesystem::path& path);

// When the file or folder at the path (links followed) was last modified, in whole seconds since
// 1970-01-01 00:00:00 UTC, rounded down: times before 1970 are negative.
std::expected<std::chrono::sys_seconds, std::error_code> modification_time(
    const std::filesystem::path& path);

// The absolute form of an existing path with every link resolved, as the system itself names the
// file (POSIX: realpath; Windows: GetFinalPathNameByHandleW, so junctions and symbolic links are
// followed and the form begins with "\\?\"). The error is the system's.
std::expected<std::filesystem::path, std::error_code> canonical_path(
    const std::filesystem::path& path);

// The system's message for an error code of this platform, without the code.
std::string system_error_message(int code);

}  // namespace lrk::os
