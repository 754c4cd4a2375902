// The extended-length form of long absolute Windows paths.
#include "long_path.hpp"

#include <vector>

namespace lrk::os {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The names of `rest` after "." and ".." are folded away; ".." never climbs above the root.
std::vector<std::wstring_view> folded_names(std::wstring_view rest) {
  std::vector<std::wstring_view> names;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::wstring_view name = rest.substr(start, end - start);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  return names;
}

// `root` with the folded names of `rest` below it.
std::wstring joined(std::wstring root, std::wstring_view rest) {
  const auto names = folded_names(rest);
  for (const auto name : names) {
    if (root.back() != L'\\') root += L'\\';
    root += name;
  }
  // A trailing separator names the same folder; it stays as the caller wrote it.
  if (!names.empty() && is_separator(rest.back())) root += L'\\';
  return root;
}

}  // namespace

std::wstring extended_length_path(std::wstring_view path) {
  if (path.size() < long_path_length) return std::wstring(path);
  // "\\?\", "\\.\" and "\??\" are handed to the system as they are.
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
      (path[2] == L'?' || path[2] == L'.') && is_separator(path[3])) {
    return std::wstring(path);
  }
  if (path.size() >= 4 && path[0] == L'\\' && path[1] == L'?' && path[2] == L'?' &&
      path[3] == L'\\') {
    return std::wstring(path);
  }
  if (is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
    std::wstring root = L"\\\\?\\";
    root += path.substr(0, 2);
    root += L'\\';
    return joined(std::move(root), path.substr(3));
  }
  if (is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
    // "\\server\share\rest": server and share stay, the rest is folded below them.
    std::size_t at = 2;
    std::wstring root = L"\\\\?\\UNC";
    for (int part = 0; part < 2; ++part) {
      std::size_t end = at;
      while (end < path.size() && !is_separator(path[end])) ++end;
      if (end == at) return std::wstring(path);
      root += L'\\';
      root += path.substr(at, end - at);
      at = end;
      while (at < path.size() && is_separator(path[at])) ++at;
    }
    return joined(std::move(root), path.substr(at));
  }
  return std::wstring(path);
}

}  // namespace lrk::os
