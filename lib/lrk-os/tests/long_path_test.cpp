// Which Windows paths the file calls take in the extended-length form, and how that form is
// written.
#include "long_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lrk::os {
namespace {

// A path of `length` characters: `head` then "x" names of 9 characters each, cut to fit.
std::wstring long_under(std::wstring head, std::size_t length = long_path_length) {
  while (head.size() < length) head += L"\\xxxxxxxx";
  // Whole names are added until the length is reached, so the result can run up to 8 characters
  // past it. A head that is long enough already comes back as it is.
  return head;
}

TEST(ExtendedLengthPath, LongAbsolutePathsTakeItShortAndRelativeOnesStayAsTheyAre) {
  const std::wstring drive = long_under(L"C:\\Users\\p");
  EXPECT_EQ(extended_length_path(drive), L"\\\\?\\" + drive);
  const std::wstring share = long_under(L"\\\\server\\share\\games");
  // The share's head is 20 characters long; its two leading backslashes give way to the UNC
  // prefix.
  EXPECT_EQ(extended_length_path(share), L"\\\\?\\UNC\\server\\share\\games" + share.substr(20));

  const std::wstring short_one = L"C:\\Users\\p\\AppData\\Local\\Larkspur\\launcher.json";
  const std::wstring just_under = drive.substr(0, long_path_length - 1);
  // Besides the short paths, these are long ones that are relative in some way or already carry a
  // device or NT prefix.
  for (const std::wstring& unchanged :
       {short_one, just_under, long_under(L"relative\\folder"), long_under(L"C:drive-relative"),
        long_under(L"\\rooted\\on\\this\\drive"), L"\\\\?\\" + drive,
        long_under(L"\\\\.\\pipe\\name"), long_under(L"\\??\\C:\\nt")}) {
    EXPECT_EQ(extended_length_path(unchanged), unchanged);
  }
}

TEST(ExtendedLengthPath, DoesTheNormalisationTheSystemSkipsInThatForm) {
  // The tail alone reaches the limit, so each case is long enough whatever its head.
  const std::wstring tail = long_under(L"", long_path_length);
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  // Slashes turn into backslashes, doubled separators and "." vanish, and ".." stops at the drive
  // root or the share. A trailing backslash is kept.
  const Case cases[] = {
      {L"C:/games/larkspur" + tail, L"\\\\?\\C:\\games\\larkspur" + tail},
      {L"d:\\games\\\\.\\larkspur\\" + tail, L"\\\\?\\d:\\games\\larkspur" + tail},
      {L"C:\\games\\old\\..\\larkspur" + tail, L"\\\\?\\C:\\games\\larkspur" + tail},
      {L"C:\\..\\..\\games" + tail, L"\\\\?\\C:\\games" + tail},
      {L"C:\\games" + tail + L"\\", L"\\\\?\\C:\\games" + tail + L"\\"},
      {L"//server/share/../games" + tail, L"\\\\?\\UNC\\server\\share\\games" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.begin() + 30));
    EXPECT_EQ(extended_length_path(c.path), c.expected);
  }
}

}  // namespace
}  // namespace lrk::os
