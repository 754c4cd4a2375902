// Which addresses count as the embedded pages: the answer decides navigation, which scheme
// requests are served and whether the bridge takes a call.
#include "own_page.hpp"

#include <gtest/gtest.h>

namespace lrk::window {
namespace {

TEST(IsOwnPage, OnlyTheOriginItselfOrAPathBelowIt) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"lrk://localhost", true},
      {"lrk://localhost/", true},
      {"lrk://localhost/index.html", true},
      {"lrk://localhost/x", true},
      // Another host that merely starts with ours.
      {"lrk://localhostx", false},
      {"lrk://localhost.evil/", false},
      {"lrk://localhost.evil/index.html", false},
      {"lrk://localhost@evil/", false},
      {"lrk://localhost:8080/", false},
      {"lrk://localhost:8080", false},
      {"https://localhost/", false},
      {"http://lrk://localhost/", false},
      {"about:blank", false},
      {"lrk://", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri != nullptr ? c.uri : "(no address)");
    EXPECT_EQ(is_own_page(c.uri), c.own);
  }
}

}  // namespace
}  // namespace lrk::window
