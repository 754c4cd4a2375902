// Larkspur.exe as Windows sees it: a window program carrying its icon and version, and the
// player's message when it is started without the web view's loader beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lrk/base/release.hpp"
#include "message_box_answer.hpp"

namespace lrk::shell {
namespace {

const std::filesystem::path program = LRK_LAUNCHER_PROGRAM;

TEST(LauncherProgram, CarriesItsIconAtEverySizeAndItsVersion) {
  HMODULE image = ::LoadLibraryExW(program.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  // The window asks for icon 32512 at the system's sizes; Explorer at up to 256 pixels.
  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(
        ::LoadImageW(image, MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmBitsPixel, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
  }
  EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);
  ::FreeLibrary(image);

  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
  wchar_t* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), std::filesystem::path(release_version).wstring());
}

TEST(LauncherProgram, WithoutTheWebViewLoaderEndsWithAMessageForThePlayer) {
  // The program lies in its build folder, where no WebView2Loader.dll is.
  ASSERT_FALSE(std::filesystem::exists(program.parent_path() / "WebView2Loader.dll"));
  std::wstring command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  const auto texts = lrk::testing::answer_message_box(process.dwProcessId);
  const DWORD waited = ::WaitForSingleObject(process.hProcess, 20000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_TRUE(lrk::testing::has_text_with(texts, L"WebView2Loader.dll is missing")) << texts.size();
  EXPECT_EQ(code, 101u);
}

}  // namespace
}  // namespace lrk::shell
