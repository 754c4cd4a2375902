// Playing the player at a message box of the launcher's: find it in a process, read its texts,
// press OK. Windows only; for the tests that start a window that cannot open.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/testing/eventually.hpp"

namespace lrk::testing {

// The message box titled "Larkspur" of process `process`, or null.
inline HWND find_message_box(DWORD process) {
  struct Search {
    DWORD process;
    HWND found;
  } search{process, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(data);
        wchar_t type[16] = {};
        wchar_t title[16] = {};
        DWORD owner = 0;
        ::GetClassNameW(window, type, 16);
        ::GetWindowTextW(window, title, 16);
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != wanted->process || std::wstring_view(type) != L"#32770" ||
            std::wstring_view(title) != L"Larkspur") {
          return TRUE;
        }
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of the message box of `process` once it shows, which is then closed with OK.
inline std::vector<std::wstring> answer_message_box(DWORD process) {
  HWND box = nullptr;
  eventually([&] {
    box = find_message_box(process);
    return box != nullptr;
  });
  std::vector<std::wstring> texts;
  if (box == nullptr) return texts;
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t text[1024] = {};
        ::GetWindowTextW(child, text, 1024);
        reinterpret_cast<std::vector<std::wstring>*>(data)->emplace_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  return texts;
}

inline bool has_text_with(const std::vector<std::wstring>& texts, std::wstring_view part) {
  return std::ranges::any_of(
      texts, [&](const std::wstring& text) { return text.find(part) != std::wstring::npos; });
}

}  // namespace lrk::testing
