// Which disk holds a path: keys, the ancestor walk, matching, and the machine's own disks.
#include "lrk/system/disk_space.hpp"

#include <gtest/gtest.h>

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
      {"/bad\xFF", "/bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(volume_key(fs::path(c.path)), c.key);
  }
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

class DiskSpaceTest : public ::testing::Test {
 protected:
  DiskSpaceTest() {
    fs::create_directories(dir / "mnt/sub");
    fs::create_directories(dir / "mntx");
    fs::create_symlink(dir / "mnt/sub", dir / "link");
    disks = {{"/", 100 * gib, 50 * gib}, {(dir / "mnt/").string(), 30 * gib, 128849018880ULL}};
  }

  lrk::testing::TempDir dir;
  std::vector<Disk> disks;
};

TEST_F(DiskSpaceTest, MeasuresThePathsDisk) {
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
      {(dir / "link/game").string(), 120.0, 30.0},
      {".", 50.0, 100.0},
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

TEST(DiskInfoJson, WritesThreeKeysInOrder) {
  EXPECT_EQ(write_disk_info(DiskInfo{R"(D:\Games)", 120.0, 0.0}),
            R"({"path":"D:\\Games","free_gb":120.0,"total_gb":0.0})");
}

TEST(Disks, ListsMountPointsEndingInASeparator) {
  for (const Disk& disk : list_disks()) {
    SCOPED_TRACE(disk.mount_point);
    ASSERT_FALSE(disk.mount_point.empty());
    EXPECT_EQ(disk.mount_point.back(), '/');
    EXPECT_LE(disk.free_bytes, disk.total_bytes);
  }
  lrk::testing::TempDir dir;
  DiskInfo info = disk_space(dir.path().string());
  EXPECT_LE(info.free_gb, info.total_gb);
}

}  // namespace
}  // namespace lrk::system
