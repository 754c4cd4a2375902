// Which disk holds a path: keys, the ancestor walk, matching, and the machine's own disks.
#include "lrk/system/disk_space.hpp"

#include <gtest/gtest.h>

#include "lrk/base/text.hpp"
#include "lrk/system/system_info.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::system {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t gib = 1ULL << 30;

TEST(VolumeKey, DropsVerbatimPrefixesAndLowersAscii) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  const Case cases[] = {
      {R"(\\?\C:\Users\Player\Games)", R"(c:\users\player\games)"},
      {R"(C:\)", R"(c:\)"},
      {R"(\\?\UNC\server\share)", R"(unc\server\share)"},
      {R"(\\?\\\?\D:\)", R"(d:\)"},
      {"/Mnt/Data/\xC3\x89t\xC3\xA9", "/mnt/data/\xC3\x89t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(volume_key(path_from_text(c.path)), c.key);
  }
  // What is ill-formed differs: a byte that is not UTF-8 in a POSIX name, an unpaired surrogate
  // in a Windows one. Either becomes U+FFFD.
  const bool wide_names = sizeof(fs::path::value_type) > 1;
  fs::path::string_type ill_formed = {'/', 'B', 'a', 'd'};
  ill_formed.push_back(static_cast<fs::path::value_type>(wide_names ? 0xD800 : 0xFF));
  EXPECT_EQ(volume_key(fs::path(ill_formed)), "/bad\xEF\xBF\xBD");
}

TEST(MatchDisk, TakesTheLongestMountPointThatPrefixesThePath) {
  const std::vector<Disk> disks = {{R"(C:\)", 1, 1},
                                   {R"(D:\)", 2, 2},
                                   {R"(C:\mnt\fast\)", 3, 3},
                                   {R"(E:\)", 4, 4},
                                   {R"(E:\)", 5, 5}};
  struct Case {
    std::string_view key;
    std::optional<std::size_t> disk;
  };
  const Case cases[] = {
      {R"(d:\games\new)", 1},
      {R"(c:\mnt\fast\game)", 2},
      {R"(c:\mnt\faster)", 0},
      {R"(c:\games)", 0},
      {R"(e:\x)", 4},  // equally long: the later entry
      {R"(unc\server\share)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(match_disk(disks, c.key), c.disk);
  }
  EXPECT_EQ(match_disk(disks, volume_key(fs::path(R"(C:\GAMES)"))), 0U);
}

TEST(NearestExistingAncestor, StopsAtTheRootAndAtTheEmptyPath) {
  lrk::testing::TempDir dir;
  EXPECT_EQ(nearest_existing_ancestor(dir / "not/yet/there"), dir.path());
  EXPECT_EQ(nearest_existing_ancestor(dir / "not/yet/there/"), dir.path());
  EXPECT_EQ(nearest_existing_ancestor("/"), fs::path("/"));
  EXPECT_EQ(nearest_existing_ancestor(""), fs::path(""));
  EXPECT_EQ(nearest_existing_ancestor("no-such-part-here/x"), fs::path(""));
  EXPECT_EQ(nearest_existing_ancestor("no-such-part-here"), fs::path(""));
}

// Two disks: the volume root of the temporary folder, and a volume mounted inside that folder.
class DiskSpaceTest : public ::testing::Test {
 protected:
  DiskSpaceTest() {
    fs::create_directories(dir / "mnt/sub");
    fs::create_directories(dir / "mntx");
    disks = {{dir.path().root_path().string(), 100 * gib, 50 * gib},
             {(dir / "mnt" / "").string(), 30 * gib, 128849018880ULL}};
  }

  lrk::testing::TempDir dir;
  std::vector<Disk> disks;
};

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Makes `folder` the current folder for as long as it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : m_previous(fs::current_path()) {
    fs::current_path(folder);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() { fs::current_path(m_previous); }

 private:
  fs::path m_previous;
};

TEST_F(DiskSpaceTest, MeasuresThePathsDisk) {
  // Windows names files without regard to case; POSIX does not, so there the upper-case name is
  // a folder that does not exist, on the root disk.
  const bool names_ignore_case = fs::path::preferred_separator == '\\';
  struct Case {
    std::string path;
    double free_gb;
    double total_gb;
  };
  const Case cases[] = {
      {(dir / "mnt/sub").string(), 120.0, 30.0},
      {(dir / "mnt/not/yet/there").string(), 120.0, 30.0},
      {(dir / "mnt").string(), 120.0, 30.0},   // the mount point itself
      {(dir / "mntx").string(), 50.0, 100.0},  // a sibling whose name merely begins alike
      {upper_case((dir / "mnt/sub").string()), names_ignore_case ? 120.0 : 50.0,
       names_ignore_case ? 30.0 : 100.0},
      {"no-such-part-here/game", 0.0, 0.0},
      {"", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DiskInfo info = disk_space(c.path, disks);
    EXPECT_EQ(info.path, c.path);
    EXPECT_EQ(info.free_gb, c.free_gb);
    EXPECT_EQ(info.total_gb, c.total_gb);
  }
}

TEST_F(DiskSpaceTest, RelativePathsAreMeasuredFromTheCurrentFolder) {
  CurrentFolder inside(dir.path());
  EXPECT_EQ(disk_space(".", disks).free_gb, 50.0);
  EXPECT_EQ(disk_space("mnt/sub/new", disks).free_gb, 120.0);
  // The walk up ends at the empty path, never at the current folder.
  EXPECT_EQ(disk_space("no-such-part-here/game", disks).free_gb, 0.0);
}

TEST_F(DiskSpaceTest, ALinkIsMeasuredOnItsTargetsDisk) {
  if (!lrk::testing::make_symlink(dir / "mnt/sub", dir / "link", /*folder=*/true)) {
    GTEST_SKIP() << lrk::testing::no_links_here;
  }
  DiskInfo info = disk_space((dir / "link/game").string(), disks);
  EXPECT_EQ(info.free_gb, 120.0);
  EXPECT_EQ(info.total_gb, 30.0);
}

TEST(DiskInfoJson, WritesThreeKeysInOrder) {
  EXPECT_EQ(write_disk_info(DiskInfo{R"(D:\Games)", 120.0, 0.0}),
            R"({"path":"D:\\Games","free_gb":120.0,"total_gb":0.0})");
}

// This machine's own disks: the block-device mounts on Linux; the drive roots and mounted
// folders of fixed and removable volumes on Windows.
TEST(Disks, ListsMountPointsEndingInASeparator) {
  const std::vector<Disk> disks = list_disks();
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.mount_point);
    ASSERT_FALSE(disk.mount_point.empty());
    EXPECT_EQ(disk.mount_point.back(), static_cast<char>(fs::path::preferred_separator));
    EXPECT_LE(disk.free_bytes, disk.total_bytes);
  }
  // The temporary folder is measured on the disk that holds it (none in a container whose root
  // is no block device).
  lrk::testing::TempDir dir;
  DiskInfo info = disk_space(dir.path().string());
  EXPECT_LE(info.free_gb, info.total_gb);
  const auto holder = match_disk(disks, volume_key(dir.path()));
  // On Windows the temporary folder lies on the system drive, always a fixed disk.
  if (fs::path::preferred_separator == '\\') {
    EXPECT_TRUE(holder.has_value());
  }
  EXPECT_EQ(info.total_gb, holder ? gibibytes(disks[*holder].total_bytes) : 0.0);
}

}  // namespace
}  // namespace lrk::system
