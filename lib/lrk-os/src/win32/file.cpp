// Files on Windows: CreateFileW with full sharing, positioned ReadFile, FlushFileBuffers and
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
#include "lrk/os/file.hpp"

#include <algorithm>
#include <cstring>

#include "win32.hpp"

namespace lrk::os {

using win32::last_error;
using win32::UniqueHandle;

struct ReadFile::Impl {
  UniqueHandle handle;
  // The contents of a file given in memory; used only while there is no handle.
  std::vector<std::uint8_t> bytes;
};

ReadFile::ReadFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ReadFile::ReadFile(ReadFile&&) noexcept = default;
ReadFile& ReadFile::operator=(ReadFile&&) noexcept = default;
ReadFile::~ReadFile() = default;

std::expected<ReadFile, std::error_code> ReadFile::open(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  // Other programs may go on reading, writing, renaming or deleting the file meanwhile, as on
  // POSIX. The handle is not inherited by children.
  impl->handle.reset(::CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!impl->handle) return std::unexpected(last_error());
  // A device name (CON, NUL, COM1, ...) opens a device in any folder on Windows: reading the
  // console would wait for typing, so only files on a disk are read.
  if (::GetFileType(impl->handle.get()) != FILE_TYPE_DISK) {
    return std::unexpected(win32::error_code_of(ERROR_BAD_DEVICE));
  }
  return ReadFile(std::move(impl));
}

ReadFile ReadFile::from_bytes(std::vector<std::uint8_t> bytes) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  return ReadFile(std::move(impl));
}

std::expected<std::uint64_t, std::error_code> ReadFile::size() const {
  if (!m_impl->handle) return m_impl->bytes.size();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(m_impl->handle.get(), &info)) {
    return std::unexpected(last_error());
  }
  // A folder cannot be opened as a file on Windows, but one reached through a handle that
  // allows it must still read as the error a user understands.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(win32::error_code_of(ERROR_DIRECTORY));
  }
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::expected<std::size_t, std::error_code> ReadFile::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> out) const {
  if (!m_impl->handle) {
    const auto& bytes = m_impl->bytes;
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(bytes.size() - offset));
    if (n > 0) std::memcpy(out.data(), bytes.data() + offset, n);
    return n;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xffffffffu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(m_impl->handle.get(), out.data() + done, want, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void ReadFile::advise_sequential(std::uint64_t, std::uint64_t) const {
  // Windows takes the access pattern only when a file is opened; its read-ahead already follows
  // sequential reads of an open file.
}

std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::string_view bytes) {
  UniqueHandle file(::CreateFileW(win32::file_path(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr)) {
      return std::unexpected(last_error());
    }
    done += wrote;
  }
  if (!::FlushFileBuffers(file.get())) return std::unexpected(last_error());
  // CloseHandle reports no deferred write errors on Windows; FlushFileBuffers already did.
  return {};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  // WRITE_THROUGH returns only once the rename is on the disk, which POSIX gets from syncing
  // the folder.
  if (!::MoveFileExW(win32::file_path(from).c_str(), win32::file_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

namespace {

// A handle for reading a file's or folder's attributes, links followed. Asking for no data
// leaves it untouched by the share modes of whoever else has the file open.
std::expected<UniqueHandle, std::error_code> open_for_attributes(
    const std::filesystem::path& path) {
  UniqueHandle handle(::CreateFileW(win32::file_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::unexpected(last_error());
  return handle;
}

}  // namespace

std::expected<bool, std::error_code> path_exists(const std::filesystem::path& path) {
  // Not through the C runtime's stat, which reports every failure as a missing file.
  auto handle = open_for_attributes(path);
  if (handle) return true;
  const int code = handle.error().value();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
  return std::unexpected(handle.error());
}

std::expected<std::chrono::sys_seconds, std::error_code> modification_time(
    const std::filesystem::path& path) {
  // From the file time itself: the C runtime's stat has no answer for times before 1970.
  auto handle = open_for_attributes(path);
  if (!handle) return std::unexpected(handle.error());
  FILETIME written{};
  if (!::GetFileTime(handle->get(), nullptr, nullptr, &written)) {
    return std::unexpected(last_error());
  }
  // 100-nanosecond ticks since 1601-01-01 UTC, 11644473600 seconds before 1970.
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  const std::int64_t since_1601 = ticks / 10'000'000;
  return std::chrono::sys_seconds(std::chrono::seconds(since_1601 - 11'644'473'600));
}

std::string system_error_message(int code) { return win32::message_of(static_cast<DWORD>(code)); }

std::expected<std::filesystem::path, std::error_code> canonical_path(
    const std::filesystem::path& path) {
  // The C++ library's canonical() does not follow junctions or symbolic links on Windows; the
  // name of the opened file does. Folders open only with backup semantics.
  UniqueHandle handle(::CreateFileW(win32::file_path(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::unexpected(last_error());
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle.get(), name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return std::unexpected(last_error());
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(std::move(name));
    }
    name.resize(length);  // the size it needs, with its terminating null
  }
}

}  // namespace lrk::os
