// The WinHTTP session's proxy: the automatic one first, the old default only where the system
// does not know the automatic one.
#include <gtest/gtest.h>

#include <vector>

#include "win32/session.hpp"

namespace lrk::update::http {
namespace {

// Only ERROR_INVALID_PARAMETER leads to a second attempt. Lack of memory on the first open ends it
// at once, and after the second open there is no third.
TEST(WinHttpSession, AsksForTheUsersProxyFirstAndFallsBackOnlyWhereTheSystemLacksIt) {
  struct Case {
    const char* name;
    std::vector<DWORD> failures;  // the error of each refused open, in order
    std::vector<DWORD> expected_accesses;
    bool opened;
  };
  const Case cases[] = {
      {"Windows 8.1 and later", {}, {automatic_proxy_access}, true},
      {"older systems",
       {ERROR_INVALID_PARAMETER},
       {automatic_proxy_access, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY},
       true},
      {"older systems that cannot open a session at all",
       {ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY},
       {automatic_proxy_access, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY},
       false},
      {"any other failure is final", {ERROR_NOT_ENOUGH_MEMORY}, {automatic_proxy_access}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DWORD> accesses;
    HINTERNET session = open_session([&](DWORD access) -> HINTERNET {
      accesses.push_back(access);
      // The access was added just before, so the size is the number of this call, counted from 1:
      // call 1 fails with failures[0], and a call past the end of the list succeeds.
      if (accesses.size() <= c.failures.size()) {
        ::SetLastError(c.failures[accesses.size() - 1]);
        return nullptr;
      }
      // Any address that is not null will do as a handle; the test compares it with null and does
      // not close it.
      return reinterpret_cast<HINTERNET>(&accesses);
    });
    EXPECT_EQ(accesses, c.expected_accesses);
    EXPECT_EQ(session != nullptr, c.opened);
    if (!c.opened) {
      // The caller must find the error of the last attempt. Each case that does not open lists at
      // least one failure, so back() is valid.
      EXPECT_EQ(::GetLastError(), c.failures.back());
    }
  }
}

TEST(WinHttpSession, ThisSystemOpensOne) {
  HINTERNET session = open_session([](DWORD access) {
    return ::WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  });
  ASSERT_NE(session, nullptr) << ::GetLastError();
  ::WinHttpCloseHandle(session);
}

}  // namespace
}  // namespace lrk::update::http
