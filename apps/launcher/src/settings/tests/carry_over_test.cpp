// The settings carry-over before a build, over game folder layouts.
#include "lrk/settings/carry_over.hpp"

#include <gtest/gtest.h>

#include "lrk/base/text.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/settings/settings_files.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::settings {
namespace {

namespace fs = std::filesystem;
using lrk::testing::make_folder;
using lrk::testing::read_bytes;
using lrk::testing::TempDir;
using lrk::testing::write_file;

constexpr std::string_view ini_rel = "work/build/sorel196608/sorel.ini";
// One line that can be carried over and two that cannot: fov = 500 is outside 70..140 and bogus is
// no catalog key. The capital F shows that the pending file gets the catalog's spelling.
constexpr std::string_view lone_ini = "[display]\nFullscreen = 1\nfov = 500\nbogus = 1\n";

// One arrangement of the game folder and what must be left of it. An empty name in gone or kept
// stands for the game folder itself.
struct Layout {
  std::string_view name;
  std::vector<std::string_view> files;    // below the game folder; sorel.ini gets lone_ini
  std::vector<std::string_view> folders;  // empty folders below the game folder
  bool moves;                             // the settings move into the pending file
  std::vector<std::string_view> gone;     // folders removed afterwards
  std::vector<std::string_view> kept;     // folders still there afterwards
};

TEST(CarryOver, GameFolderLayouts) {
  const Layout layouts[] = {
      {"only sorel.ini", {ini_rel}, {}, true, {"work"}, {""}},
      {"empty logs folder stays", {ini_rel}, {"logs"}, true, {"work"}, {"logs"}},
      {"saves keep work", {ini_rel}, {"work/saves"}, true, {"work/build"}, {"work/saves"}},
      {"build record present", {ini_rel, "sorel-compiler.json"}, {}, false, {}, {"work/build"}},
      {"another file anywhere", {ini_rel, "logs/game.log"}, {}, false, {}, {"work/build"}},
      // The running build's own lock is no file of the game's; one of that name elsewhere is.
      {"the build's lock", {ini_rel, ".lrk-build.lock"}, {}, true, {"work"}, {""}},
      {"a lock deeper down", {ini_rel, "logs/.lrk-build.lock"}, {}, false, {}, {"work/build"}},
      {"file beside sorel.ini", {ini_rel, "work/build/sorel196608/sorel"}, {}, false, {}, {}},
      {"no sorel.ini", {}, {"work/build/sorel196608"}, false, {}, {"work/build/sorel196608"}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir tmp;
    const fs::path game = tmp / "game";
    Paths paths;
    paths.data_dir = tmp / "data";
    for (std::string_view file : layout.files) {
      // Files other than sorel.ini get a dummy byte, as only their presence counts.
      write_file(game / file, file == ini_rel ? lone_ini : "x");
    }
    for (std::string_view folder : layout.folders) make_folder(game / folder);

    ASSERT_TRUE(carry_over_settings(paths, game));

    const fs::path pending = pending_settings_path(paths);
    if (layout.moves) {
      // Of the three lines in lone_ini only the valid one arrives, under its lower-case key.
      EXPECT_EQ(read_bytes(pending), "[display]\nfullscreen = 1\n");
      EXPECT_FALSE(fs::exists(game / ini_rel));
    } else {
      EXPECT_FALSE(fs::exists(pending));
      // The layout without files has no sorel.ini to compare.
      if (!layout.files.empty()) {
        EXPECT_EQ(read_bytes(game / ini_rel), lone_ini);
      }
    }
    // The game folder itself outlives every layout, even when all that was below it is gone.
    EXPECT_TRUE(fs::is_directory(game));
    for (std::string_view folder : layout.gone) EXPECT_FALSE(fs::exists(game / folder)) << folder;
    for (std::string_view folder : layout.kept)
      EXPECT_TRUE(fs::is_directory(game / folder)) << folder;
  }
}

// A game folder that does not exist is a success with nothing to do, and the data folder is not
// created for it.
TEST(CarryOver, MissingGameFolderChangesNothing) {
  TempDir tmp;
  Paths paths;
  paths.data_dir = tmp / "data";
  ASSERT_TRUE(carry_over_settings(paths, tmp / "nothing"));
  EXPECT_FALSE(fs::exists(tmp / "data"));
}

// The value from sorel.ini replaces the pending one, so fullscreen goes from 0 to 1. The pending
// comment and motion stay as they were. fps_limit = 45 is not among the accepted choices, so
// neither it nor its section appears.
TEST(CarryOver, SorelIniWinsOverPendingAndOtherPendingKeysStay) {
  TempDir tmp;
  Paths paths;
  paths.data_dir = tmp / "data";
  write_file(pending_settings_path(paths),
             "# mine\n[display]\nfullscreen = 0\n[input]\nmotion = 0\n");
  write_file(tmp / "game" / ini_rel, "[display]\nfullscreen = 1\n[frame rate]\nfps_limit = 45\n");
  ASSERT_TRUE(carry_over_settings(paths, tmp / "game"));
  EXPECT_EQ(read_bytes(pending_settings_path(paths)),
            "# mine\n[display]\nfullscreen = 1\n[input]\nmotion = 0\n");
}

// A path with a trailing separator does not compare equal to the same path without one, so a
// clean-up that stops on reaching the game folder by comparing paths could walk past it.
TEST(CarryOver, GameFolderSpelledWithTrailingSeparatorIsNeverRemoved) {
  TempDir tmp;
  Paths paths;
  paths.data_dir = tmp / "data";
  write_file(tmp / "game" / ini_rel, "fullscreen = 1\n");
  ASSERT_TRUE(carry_over_settings(paths, (tmp / "game").string() + "/"));
  EXPECT_TRUE(fs::is_directory(tmp / "game"));
  EXPECT_FALSE(fs::exists(tmp / "game" / "work"));
}

// A link below the game folder blocks the move wherever it points. In the first case the target is
// an empty folder, which would not block if it were a real folder there, so it is the link itself
// that counts.
TEST(CarryOver, LinksAreNeverFollowed) {
  struct Case {
    std::string_view name;
    std::string_view link;    // below the game folder
    std::string_view target;  // below the temporary folder; "game" makes a loop
  };
  const Case cases[] = {
      {"link to an empty folder outside", "extra", "outside"},
      {"link back into the game folder", "work/loop", "game"},
      {"dangling link", "dangling", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    Paths paths;
    paths.data_dir = tmp / "data";
    const fs::path game = tmp / "game";
    write_file(game / ini_rel, "fullscreen = 1\n");
    make_folder(tmp / "outside");
    // The link's parent has to exist before the link can be made.
    make_folder((game / c.link).parent_path());
    // Skipping here leaves the whole test, since a system that refuses one link is taken to refuse
    // the others too.
    if (!lrk::testing::make_symlink(tmp / c.target, game / c.link, true)) {
      GTEST_SKIP() << lrk::testing::no_links_here;
    }

    ASSERT_TRUE(carry_over_settings(paths, game));
    EXPECT_EQ(read_bytes(game / ini_rel), "fullscreen = 1\n");
    EXPECT_FALSE(fs::exists(pending_settings_path(paths)));
    // is_symlink looks at the link and not its target, so the check also works for the dangling
    // one.
    EXPECT_TRUE(fs::is_symlink(game / c.link));
  }
}

// Each of the two files is broken in turn. The other must keep its contents, or stay absent,
// whichever of them fails to load.
TEST(CarryOver, UnreadableFilesFailAndChangeNothing) {
  TempDir tmp;
  Paths paths;
  paths.data_dir = tmp / "data";
  const fs::path ini = tmp / "game" / "work" / "build" / "sorel196608" / "sorel.ini";
  write_file(ini, "fullscreen = 1\n");
  write_file(pending_settings_path(paths), "\xFF\n");
  auto result = carry_over_settings(paths, tmp / "game");
  ASSERT_FALSE(result);
  const std::string pending = path_text(pending_settings_path(paths));
  // The path appears twice because the loader's own message already begins with it and is then
  // wrapped with the path again.
  EXPECT_EQ(result.error(), pending + " could not be read (" + pending +
                                " is not UTF-8 text): nothing was changed");
  EXPECT_EQ(read_bytes(ini), "fullscreen = 1\n");

  // With the broken pending file out of the way, the failure can only come from sorel.ini.
  fs::remove(pending_settings_path(paths));
  write_file(ini, "\xC0\n");
  result = carry_over_settings(paths, tmp / "game");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), path_text(ini) + " could not be read (" + path_text(ini) +
                                " is not UTF-8 text): nothing was changed");
  // The failed run must not leave a new pending file behind.
  EXPECT_FALSE(fs::exists(pending_settings_path(paths)));
}

// A folder that cannot be listed might hold a file, so it cannot be taken for empty, and the
// carry-over has to fail.
TEST(CarryOver, UnlistableFolderFails) {
  TempDir tmp;
  Paths paths;
  paths.data_dir = tmp / "data";
  write_file(tmp / "game" / ini_rel, "fullscreen = 1\n");
  make_folder(tmp / "game" / "locked");
  fs::permissions(tmp / "game" / "locked", fs::perms::none);
  std::error_code probe;
  // Listing the folder here shows whether the permissions take effect at all. They do not for a
  // user such as root, and the test would then prove nothing.
  fs::directory_iterator(tmp / "game" / "locked", probe);
  if (!probe) {
    // The permissions are restored before skipping so that the temporary folder can be deleted.
    fs::permissions(tmp / "game" / "locked", fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not bind this user";
  }
  const auto result = carry_over_settings(paths, tmp / "game");
  // This comes before the assertions because a failing ASSERT returns at once and would leave the
  // folder locked.
  fs::permissions(tmp / "game" / "locked", fs::perms::owner_all);
  ASSERT_FALSE(result);
  // The system's text comes through bare, without the "could not be read" wrapping that the ini
  // files get.
  EXPECT_EQ(result.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace lrk::settings
