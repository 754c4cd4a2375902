#include "lrk/base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lrk/base/io_error.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/os/file.hpp"
#include "lrk/os/lock_file.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  lrk::testing::TempDir m_temp;
  const fs::path& m_dir = m_temp.path();
};

TEST_F(AtomicFile, ReplacesTargetAndLeavesNoPart) {
  const auto target = m_dir / "launcher.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new contents"));
  EXPECT_EQ(read_file(target).value(), "new contents");
  EXPECT_FALSE(fs::exists(m_dir / "launcher.json.part"));
}

TEST_F(AtomicFile, FailureKeepsTargetAndRemovesPart) {
  // A folder in the target's place cannot be replaced by a file: the rename fails after the
  // part file was written.
  const auto target = m_dir / "sorel.ini";
  fs::create_directories(target / "inside");
  const auto result = write_file_atomic(target, "x");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_FALSE(fs::exists(m_dir / "sorel.ini.part"));
}

TEST_F(AtomicFile, ReplacesATargetThatAnotherProgramHoldsOpenForAMoment) {
  const auto target = m_dir / "launcher.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  // Held open without delete sharing, as an editor or a scanner may: on Windows the rename over
  // it is refused until it lets go.
  auto reader = os::LockFile::try_lock(target);
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  std::thread release_later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader->reset();
  });
  const auto written = write_file_atomic(target, "new");
  release_later.join();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(target).value(), "new");
}

TEST_F(AtomicFile, MissingFolderAndMissingFileGiveIoText) {
  const auto written = write_file_atomic(m_dir / "no" / "such" / "file", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            io_error_text(os::error_codes::system_error(os::error_codes::path_not_found)));
  // The system's message and its code, which is 2 on both systems.
  const auto read = read_file(m_dir / "absent");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            os::system_error_message(os::error_codes::file_not_found) + " (os error 2)");
}

}  // namespace
}  // namespace lrk
