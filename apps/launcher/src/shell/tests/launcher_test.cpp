// The entry: the command line, the controller link made at set-up, and the headless start of
// the real program without a display.
#include "lrk/shell/launcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "gamepad_fixture.hpp"
#include "lrk/base/atomic_file.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/process.hpp"
#include "lrk/prepare/run.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "shell_fixture.hpp"

namespace lrk::shell {
namespace {

namespace fs = std::filesystem;

TEST(LaunchMode, PlayAnywhereAndTheFirstGameDirCounts) {
  struct Case {
    std::vector<std::string> args;
    bool headless;
    std::optional<std::string> game_dir;
    bool automation;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, false},
      {{"--play"}, true, std::nullopt, false},
      {{"x", "y", "--play"}, true, std::nullopt, false},
      {{"--play", "--game-dir"}, true, std::nullopt, false},
      {{"--game-dir", "/a", "--play", "--game-dir", "/b"}, true, "/a", false},
      {{"--game-dir", "--play"}, true, "--play", false},
      {{"--PLAY", "--play=1", "--game-dir", "g"}, false, "g", false},
      {{"--automation", "other"}, false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto mode = read_launch_mode(c.args);
    EXPECT_EQ(mode.headless, c.headless);
    EXPECT_EQ(mode.game_dir, c.game_dir);
    EXPECT_EQ(mode.automation, c.automation);
  }
  const std::vector<std::string> args = {"a", "--game-dir", "b", "--game-dir"};
  EXPECT_EQ(find_game_dir_arg(args), 1u);
}

class GamepadLinkTest : public lrk::testing::ShellTest {
 protected:
  std::shared_ptr<FocusSource> focus = std::make_shared<FocusSource>();
};

TEST_F(GamepadLinkTest, WithoutSdlThereIsNoLinkAndTheCommandsAnswerEmpty) {
  // A wait far longer than any test: the link settles as soon as the thread says no.
  start_gamepad_link(*app(), host, focus, std::chrono::hours(1));
  EXPECT_FALSE(app()->gamepad.lock()->has_value());
  EXPECT_EQ(list_pads(*app()), "[]");
  EXPECT_EQ(pad_state(*app(), 1), "null");
  EXPECT_FALSE(pad_rumble(*app(), 1, 1, 1, 100));
}

TEST_F(GamepadLinkTest, TheCommandsReachTheControllerThread) {
  const fs::path sdl = paths.exe_dir / names::sdl3_library;
  gamepad::testing::install_double(sdl);
  start_gamepad_link(*app(), host, focus, std::chrono::hours(1));
  ASSERT_TRUE(app()->gamepad.lock()->has_value());
  gamepad::testing::SdlDouble double_sdl(sdl);
  const std::uint32_t id = double_sdl.connect(gamepad::testing::plain_pad());
  ASSERT_TRUE(journal->wait_for("emit pads [{"));

  const auto pads = call("list_pads");
  ASSERT_TRUE(pads);
  EXPECT_TRUE(pads->payload.starts_with(R"([{"id":)" + std::to_string(id) + R"(,"guid":)"))
      << pads->payload;
  const auto state = call("pad_state", R"({"id": )" + std::to_string(id) + "}");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->payload.starts_with(R"({"buttons":{)")) << state->payload;
  EXPECT_EQ(call("pad_state", R"({"id": )" + std::to_string(id + 1) + "}"),
            lrk::testing::ok("null"));

  // Durations above 2 s are cut to 2 s; strengths travel unchanged and the thread clamps them.
  for (std::uint32_t ms : {5000u, 2000u, 0u}) {
    EXPECT_TRUE(pad_rumble(*app(), id, 1.5f, 0.5f, ms));
  }
  const auto rumbles = double_sdl.rumbles();
  ASSERT_EQ(rumbles.size(), 3u);
  EXPECT_EQ(rumbles[0].ms, 2000u);
  EXPECT_EQ(rumbles[1].ms, 2000u);
  EXPECT_EQ(rumbles[2].ms, 0u);
  EXPECT_EQ(rumbles[0].low, 65535);
  // The link goes with the App; the thread ends once no request side is left. It is detached, so
  // the test waits for it to give the focus back: a thread still running while the test program
  // tears down its globals would read freed memory.
  app()->gamepad.lock()->reset();
  EXPECT_TRUE(gamepad::testing::eventually([&] { return focus.use_count() == 1; }));
}

// The real program, started with --play and no display at all.
class HeadlessProgramTest : public ::testing::Test {
 protected:
  int run_launcher(std::vector<std::string> args) {
    os::SpawnOptions options;
    options.program = LRK_LAUNCHER_PROGRAM;
    options.args = std::move(args);
    options.env_remove = {"DISPLAY", "WAYLAND_DISPLAY", "GANTRY_MODE"};
    options.env_set = {{"LRK_DATA_DIR", (temp / "data").string()}, {"LRK_GAME_EXIT_CODE", "3"}};
    options.out = os::Stdio::null();
    options.err = os::Stdio::null();
    auto child = os::Process::spawn(options);
    EXPECT_TRUE(child);
    if (!child) return -1;
    auto code = child->wait();
    return code ? *code : -1;
  }

  lrk::testing::TempDir temp;
};

TEST_F(HeadlessProgramTest, PlayStartsTheBuiltGameWithoutADisplay) {
  const auto packages = lrk::testing::write_sample_packages(temp / "packages");
  prepare::PrepareRequest request;
  request.paths = lrk::testing::test_paths(temp.path());
  request.nup = packages.base;
  request.update_nup = packages.update;
  request.output = temp / "game";
  request.resolution = "1920x1080";
  prepare::PrepareJob job;
  ASSERT_TRUE(prepare::run_prepare(request, job, [](PrepareEvent) {}));

  // Not built: the headless start's own code and message.
  EXPECT_EQ(run_launcher({"--play", "--game-dir", (temp / "nothing").string()}), 64);
  EXPECT_EQ(read_file(temp / "data" / "logs" / "last-error.log"),
            "The game is not built yet: open Setup");
  // The game's own exit code comes back; other arguments do not matter.
  EXPECT_EQ(run_launcher({"--verbose", "--game-dir", (temp / "game").string(), "--play"}), 3);
}

TEST_F(HeadlessProgramTest, AGameDirThatIsNotTextIsRefusedByName) {
  if (!names::exe_suffix.empty()) {
    GTEST_SKIP() << "a Windows command line is UTF-16: its names that are not text (unpaired "
                    "surrogates) cannot be passed from here; the headless start covers them";
  }
  const fs::path folder = temp / "g\xE9";
  fs::create_directories(folder);
  EXPECT_EQ(run_launcher({"--play", "--game-dir", folder.string()}), 1);
  EXPECT_EQ(read_file(temp / "data" / "logs" / "last-error.log"),
            "The path given with --game-dir cannot be used because it is not UTF-8 text: " +
                path_text(folder));
}

}  // namespace
}  // namespace lrk::shell
