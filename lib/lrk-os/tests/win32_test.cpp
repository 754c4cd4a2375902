// The Windows platform layer, run under Wine in the cross build.
#include <gtest/gtest.h>

#include "lrk/os/process.hpp"

namespace lrk::os {
namespace {

TEST(WindowsCommandLine, Placeholder) { EXPECT_EQ(windows_command_line("a", {}), "\"a\""); }

}  // namespace
}  // namespace lrk::os
