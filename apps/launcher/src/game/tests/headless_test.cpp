// The headless start: the game's exit code passed on, failures as 64, 65 and 1 with their
// message on standard error and in logs/last-error.log.
#include "lrk/game/headless.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "built_game.hpp"
#include "lrk/base/text.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/eventually.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::read_bytes;

class HeadlessTest : public lrk::testing::BuiltGameTest {
 protected:
  int play(const std::optional<fs::path>& folder) {
    ::testing::internal::CaptureStderr();
    const int code = lrk::play_headless(folder, "--game-dir", paths);
    stderr_text = ::testing::internal::GetCapturedStderr();
    return code;
  }

  // The newest game log of the built game.
  std::string newest_game_log() {
    fs::path newest;
    for (const auto& entry : fs::directory_iterator(game / "logs")) {
      if (newest.empty() || entry.path().filename() > newest.filename()) newest = entry.path();
    }
    return read_bytes(newest);
  }

  std::string stderr_text;
};

TEST_F(HeadlessTest, FailuresEndWithTheirCodeAndLeaveTheMessage) {
  const fs::path moved = temp / "moved.nup";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string folder;
    int code;
    std::string message_start;
  };
  const Case cases[] = {
      {"not built", [] {}, (temp / "empty").string(), 64, "The game is not built yet: open Setup"},
      {"game file moved", [&] { fs::rename(packages.base, moved); }, game.string(), 65,
       "Your game file cannot be read ("},
      {"logs folder blocked",
       [&] {
         fs::rename(moved, packages.base);
         lrk::testing::write_file(game / "logs", "not a folder");
       },
       game.string(), 1, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(play(c.folder), c.code);
    const std::string message = read_bytes(temp / "data" / "logs" / "last-error.log");
    EXPECT_TRUE(message.starts_with(c.message_start)) << message;
    EXPECT_FALSE(message.ends_with("\n"));
    EXPECT_EQ(stderr_text, message + "\n");
  }
}

// A game folder whose path is not text would reach the game under another name: refused, named
// by the argument that gave it, before anything starts.
TEST_F(HeadlessTest, AGameFolderThatIsNotTextIsRefused) {
  using Unit = fs::path::value_type;
  // A byte that is not UTF-8 on POSIX, an unpaired surrogate on Windows.
  fs::path::string_type name = fs::path("g").native();
  name.push_back(static_cast<Unit>(sizeof(Unit) == 1 ? 0xE9 : 0xD800));
  // Not even made: Wine cannot make such a name, and the refusal comes before any look at it.
  const fs::path folder = temp / name;
  lrk::testing::ScopedEnv knobs;
  knobs.set("LRK_GAME_EXIT_CODE", "7");
  EXPECT_EQ(play(folder), 1);
  const std::string message = read_bytes(temp / "data" / "logs" / "last-error.log");
  EXPECT_EQ(message,
            "The path given with --game-dir cannot be used because it is not UTF-8 text: " +
                lrk::path_text(folder));
  EXPECT_EQ(stderr_text, message + "\n");
}

TEST_F(HeadlessTest, TheGamesExitCodePassesThrough) {
  lrk::testing::write_file(temp / "data" / "logs" / "last-error.log", "an older failure");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> knobs;
    int code;
  };
  const Case cases[] = {
      {"zero", {}, 0},
      {"three", {{"LRK_GAME_EXIT_CODE", "3"}}, 3},
      {"a code of the failures", {{"LRK_GAME_EXIT_CODE", "64"}}, 64},
      // POSIX: the shell's code of a game ended by a signal; Windows: a crash code, all 32 bits.
      lrk::names::exe_suffix.empty()
          ? Case{"signal", {{"LRK_GAME_SIGNAL", "9"}}, 128 + 9}
          : Case{"crash", {{"LRK_GAME_EXIT_CODE", "-1073741819"}}, -1073741819},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lrk::testing::ScopedEnv knobs;
    for (const auto& [name, value] : c.knobs) knobs.set(name, value);
    EXPECT_EQ(play(game.string()), c.code);
    EXPECT_EQ(stderr_text, "");
  }
  EXPECT_EQ(read_bytes(temp / "data" / "logs" / "last-error.log"), "an older failure");
}

TEST_F(HeadlessTest, TheGameFolderComesFromTheArgumentOrLauncherJson) {
  auto configured = config();
  ASSERT_TRUE(lrk::save_config(paths.data_dir, configured));
  env.set("LRK_GAME_EXIT_CODE", "7");
  EXPECT_EQ(play(std::nullopt), 7);
  // The argument wins for this run and is not saved.
  EXPECT_EQ(play((temp / "elsewhere").string()), 64);
  EXPECT_EQ(lrk::load_config(paths.data_dir).output, configured.output);

  // Without a game folder in launcher.json the game folder is "game" in the data folder.
  ASSERT_TRUE(lrk::save_config(paths.data_dir, lrk::Config{}));
  EXPECT_EQ(play(std::nullopt), 64);
  fs::rename(game, paths.data_dir / "game");
  game = paths.data_dir / "game";
  EXPECT_EQ(play(std::nullopt), 7);
}

TEST_F(HeadlessTest, FullscreenOnlyForExactlyBigpicture) {
  env.set("LRK_GAME_PRINT_ENV", "1");
  struct Case {
    std::optional<std::string> mode;
    bool fullscreen;
  };
  const Case cases[] = {
      {"bigpicture", true}, {"BigPicture", false}, {"bigpicture ", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("(unset)"));
    lrk::testing::ScopedEnv mode;
    if (c.mode) mode.set("GANTRY_MODE", *c.mode);
    // One log name per second: the previous run's log goes first so that the newest is this one.
    // Under Wine the console host that the game's start made holds the log a moment longer.
    ASSERT_TRUE(lrk::testing::eventually([&] { return lrk::testing::remove_tree(game / "logs"); }));
    EXPECT_EQ(play(game.string()), 0);
    EXPECT_EQ(lrk::testing::has_line(newest_game_log(), "env SOREL_FULLSCREEN=1"), c.fullscreen);
  }
}

TEST_F(HeadlessTest, AnUnwritableDataFolderKeepsTheExitCode) {
  lrk::testing::write_file(temp / "blocker", "a file where a folder would be");
  paths.data_dir = temp / "blocker" / "data";
  EXPECT_EQ(play((temp / "empty").string()), 64);
  // launcher.json's own report of the folder it cannot read may come first (Windows reads a
  // path through a file as a missing one and reports nothing).
  const std::string message = "The game is not built yet: open Setup\n";
  EXPECT_TRUE(stderr_text == message || stderr_text.ends_with("\n" + message)) << stderr_text;
  EXPECT_FALSE(fs::exists(paths.data_dir));
}

}  // namespace
