// Text conversions, error messages and entry kinds shared by the Windows sources:
// MultiByteToWideChar, WideCharToMultiByte, FormatMessageW and reparse tags.
#include "win32.hpp"

#include <climits>

#include "../long_path.hpp"

namespace lrk::os::win32 {

// Carries text between UTF-8 and UTF-16 for the Windows calls, sorts listed entries into kinds and
// fetches the system's error messages. Both system-backed conversions run in two passes: the first
// asks for the length, the second fills a string of exactly that size. The surrogate-keeping
// conversion is written by hand, because the system's would replace an unpaired half. Message text
// arrives as UTF-16 and leaves through from_wide.
std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::string from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  // The call takes its length as an int, so text beyond INT_MAX units is cut there.
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring file_path(const std::filesystem::path& path) {
  return extended_length_path(path.native());
}

std::string from_wide_keeping_surrogates(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  const auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned c = text[i];
    // Both halves must be present to join: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // An unpaired surrogate lands here too: D800 becomes ED A0 80.
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return out;
}

EntryKind entry_kind(DWORD attributes, DWORD reparse_tag) {
  // Junctions, symbolic links and the other name surrogates stand for another place; whatever
  // they point to, they are never entered. Other reparse points (deduplicated or cloud files)
  // are the file or folder they look like.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag)) {
    return EntryKind::Link;
  }
  // Comes after the link test, since a junction carries the directory attribute as well.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::File;
}

std::string message_of(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast; LocalFree
  // must release it. On failure the length is 0 and the text stays empty.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return from_wide(text);
}

}  // namespace lrk::os::win32
