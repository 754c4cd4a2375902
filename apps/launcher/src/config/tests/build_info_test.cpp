// The release version of a release folder's build-info.json.
#include "lrk/config/build_info.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk {
namespace {

using testing::TempDir;
using testing::write_file;

// The string splits into 0.1.1, the pre-release "rc.2" after the hyphen and the build "b7" after
// the plus. The neighbouring keys and the trailing space must not disturb the reading.
TEST(ReadCompilerVersion, ReadsTheVersion) {
  TempDir tmp;
  write_file(tmp / "build-info.json",
             R"({"compiler_version": "0.1.1-rc.2+b7", "commit": "abc", "other": [1]} )");
  auto version = read_compiler_version(tmp.path());
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, (SemVer{0, 1, 1, "rc.2", "b7"}));
}

TEST(ReadCompilerVersion, Failures) {
  struct Case {
    std::string_view name;
    std::string_view content;
    std::string_view error;
  };
  // The rows stop at different stages: UTF-8 check, JSON reader, key lookup, version parser. The
  // cut-off text is 20 characters long, so its end is reported as column 21. The number 0.1 and
  // the top-level array share one message, because anything but a string under the key counts as
  // no version.
  const std::vector<Case> cases{
      {"leading v", R"({"compiler_version":"v0.1.1"})",
       R"(invalid version "v0.1.1": unexpected character 'v' while reading the major version number)"},
      {"two numbers", R"({"compiler_version":"0.1"})",
       R"(invalid version "0.1": unexpected end of text after the minor version number, expected '.')"},
      {"a number", R"({"compiler_version":0.1})", "Package has no compiler version"},
      {"an array at the top", R"(["0.1.1"])", "Package has no compiler version"},
      {"no key", R"({"version":"0.1.1"})", "Package has no compiler version"},
      {"not JSON", "{\"compiler_version\":", "EOF while parsing a value at line 1 column 21"},
      {"not UTF-8", "\xFF", "the file does not hold valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so no row can read the file of the one before.
    TempDir tmp;
    write_file(tmp / "build-info.json", c.content);
    auto version = read_compiler_version(tmp.path());
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), c.error);
  }
}

TEST(ReadCompilerVersion, MissingFileGivesTheIoText) {
  TempDir tmp;
  // The folder exists but is empty, so the failure comes from read_file and its text must arrive
  // unchanged.
  auto version = read_compiler_version(tmp.path());
  ASSERT_FALSE(version.has_value());
  // Code 2 is the system's "no such file" on POSIX and on Windows alike.
  EXPECT_EQ(version.error(), io_error_text(std::error_code(2, std::system_category())));
}

}  // namespace
}  // namespace lrk
