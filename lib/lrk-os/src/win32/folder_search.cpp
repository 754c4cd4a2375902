// Folder search places on Windows: FindFirstFileExW / FindNextFileW, whose entries carry their
// attributes and reparse tag (a junction or a symbolic link is told apart without following
// it), %USERPROFILE%, and the drive roots C:\ to Z:\ that answer GetVolumeInformationW.
#include "lrk/os/folder_search.hpp"

#include "lrk/os/environment.hpp"
#include "win32.hpp"

namespace lrk::os {

struct FolderListing::Impl {
  HANDLE find = INVALID_HANDLE_VALUE;
  // The first entry comes with FindFirstFileExW and waits here for the first next().
  bool has_pending = false;
  WIN32_FIND_DATAW pending{};
  ~Impl() {
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
};

namespace {

bool is_dot_entry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

FolderListing::FolderListing(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;
FolderListing::~FolderListing() = default;

std::expected<FolderListing, std::error_code> FolderListing::open(
    const std::filesystem::path& folder) {
  auto impl = std::make_unique<Impl>();
  std::wstring pattern = folder.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  pattern = win32::file_path(pattern);
  impl->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &impl->pending,
                                  FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (impl->find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A folder without entries lists nothing at all when it is a drive root; a missing
    // folder or a file in place of one fails with another code.
    if (code != ERROR_FILE_NOT_FOUND) return std::unexpected(win32::error_code_of(code));
    return FolderListing(std::move(impl));
  }
  impl->has_pending = true;
  return FolderListing(std::move(impl));
}

std::expected<std::optional<FolderEntry>, std::error_code> FolderListing::next() {
  for (;;) {
    WIN32_FIND_DATAW data{};
    if (m_impl->has_pending) {
      data = m_impl->pending;
      m_impl->has_pending = false;
    } else {
      if (m_impl->find == INVALID_HANDLE_VALUE) return std::optional<FolderEntry>();
      if (!::FindNextFileW(m_impl->find, &data)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_NO_MORE_FILES) return std::optional<FolderEntry>();
        return std::unexpected(win32::error_code_of(code));
      }
    }
    if (is_dot_entry(data.cFileName)) continue;
    FolderEntry entry;
    entry.name = data.cFileName;
    entry.kind = win32::entry_kind(data.dwFileAttributes, data.dwReserved0);
    return std::optional<FolderEntry>(std::move(entry));
  }
}

std::optional<std::filesystem::path> user_home_folder() { return get_env_path("USERPROFILE"); }

std::expected<std::vector<std::filesystem::path>, std::error_code> volume_roots() {
  const DWORD drives = ::GetLogicalDrives();
  if (drives == 0) return std::unexpected(win32::last_error());
  std::vector<std::filesystem::path> roots;
  // A: and B: are floppy drives by tradition: asking them may wait for a disk or show a dialog.
  DWORD previous_mode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    if ((drives & (1u << (letter - L'A'))) == 0) continue;
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    // An empty card reader or a disconnected network drive does not answer.
    if (!::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
      continue;
    }
    roots.emplace_back(root);
  }
  ::SetThreadErrorMode(previous_mode, nullptr);
  return roots;
}

}  // namespace lrk::os
