// Builds and game starts from the window's commands, with the stand-in engine and game, and a
// controller channel whose requests the test reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "lrk/base/atomic_file.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/shell/launcher.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "shell_fixture.hpp"

namespace lrk::shell {
namespace {

namespace fs = std::filesystem;
using lrk::testing::failed;
using lrk::testing::ok;

class GameCommandsTest : public lrk::testing::ShellTest {
 protected:
  GameCommandsTest() {
    packages = lrk::testing::write_sample_packages(temp / "packages");
    paths.engine_dir = lrk::testing::engine_bundle();
    config.nup = packages.base.string();
    config.update_nup = packages.update.string();
    config.output = (temp / "game").string();
    env.unset("GANTRY_MODE");
    for (const char* name : {"LRK_ENGINE_HANG_STAGE", "LRK_ENGINE_FAIL_STAGE", "LRK_GAME_RUN_MS"}) {
      env.unset(name);
    }
  }

  // A controller link whose requests land here instead of in a controller thread.
  void link_gamepads() {
    auto [sender, receiver] = make_channel<gamepad::GamepadRequest>();
    *app()->gamepad.lock() = std::move(sender);
    requests.emplace(std::move(receiver));
  }
  // The Suspend flags sent so far, in order ("release"/"resume").
  std::vector<std::string> suspends() {
    std::vector<std::string> seen;
    while (auto request = requests->recv_until(std::chrono::steady_clock::now())) {
      if (auto* suspend = std::get_if<gamepad::GamepadRequest::Suspend>(&request->value)) {
        seen.push_back(suspend->release ? "release" : "resume");
      }
    }
    return seen;
  }

  // Runs one build to its end through the commands; its last "prepare" payload.
  std::string build() {
    EXPECT_EQ(call("start_prepare"), ok("null"));
    EXPECT_TRUE(lrk::testing::eventually([&] { return !*app()->building.lock(); }));
    const auto events = emitted("prepare");
    return events.empty() ? "" : events.back();
  }

  lrk::testing::SamplePackages packages;
  lrk::testing::ScopedEnv env;
  std::optional<Receiver<gamepad::GamepadRequest>> requests;
};

TEST_F(GameCommandsTest, ASecondBuildIsRefusedAndACancelEndsTheFirst) {
  env.set("LRK_ENGINE_HANG_STAGE", "5");
  EXPECT_EQ(call("start_prepare"), ok("null"));
  EXPECT_EQ(call("start_prepare"), failed("A build is already running"));
  ASSERT_TRUE(journal->wait_for(R"(emit prepare {"kind":"log","line":"waiting"})"));
  // A second launcher on the same data folder accepts the command, and its build ends at once
  // with the refusal as its error, while the first engine goes on.
  auto second_journal = std::make_shared<lrk::testing::Journal>();
  auto second = make_app(paths, config);
  ASSERT_TRUE(start_prepare(second, std::make_shared<lrk::testing::RecordingHost>(second_journal)));
  EXPECT_TRUE(second_journal->wait_for("emit prepare {\"kind\":\"error\""));
  EXPECT_TRUE(lrk::testing::eventually([&] { return !*second->building.lock(); }));
  EXPECT_EQ(second_journal->entries(),
            std::vector<std::string>{
                R"(emit prepare {"kind":"error","text":"A build is already running"})"});
  EXPECT_NE(app()->job->pid.load(), 0u);
  EXPECT_EQ(call("cancel_prepare"), ok("null"));
  ASSERT_TRUE(journal->wait_for(R"(emit prepare {"kind":"cancelled"})"));
  EXPECT_TRUE(lrk::testing::eventually([&] { return !*app()->building.lock(); }));
  EXPECT_EQ(app()->job->pid.load(), 0u);
  // With nothing running, a cancel does nothing.
  EXPECT_EQ(call("cancel_prepare"), ok("null"));
}

TEST_F(GameCommandsTest, AnInstallBlocksBuildsAndStartsFirst) {
  *app()->updating.lock() = true;
  config.nup.reset();
  EXPECT_EQ(call("start_prepare"), failed("An update is being installed"));
  EXPECT_EQ(call("play"), failed("An update is being installed"));
  EXPECT_FALSE(*app()->building.lock());
  EXPECT_TRUE(emitted("game").empty());
}

TEST_F(GameCommandsTest, TheBuildTakesTheResolutionFromTheSettings) {
  const fs::path record = temp / "engine-run.json";
  env.set("LRK_ENGINE_RECORD_RUN", record.string());
  ASSERT_TRUE(set_setting(*app(), "output_res", "2560x1440"));
  EXPECT_EQ(build().substr(0, 15), R"({"kind":"done",)");
  const auto run = read_file(record);
  ASSERT_TRUE(run);
  EXPECT_NE(run->find(R"("--resolution", "2560x1440")"), std::string::npos) << *run;
}

TEST_F(GameCommandsTest, PlayReleasesTheGamepadsAndWatchesTheGameToItsEnd) {
  link_gamepads();
  // Not built yet: the gamepads are released and taken back, and no game event goes out.
  const auto refused = call("play");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->payload, "The game is not built yet: open Setup");
  EXPECT_EQ(suspends(), (std::vector<std::string>{"release", "resume"}));
  EXPECT_TRUE(emitted("game").empty());

  EXPECT_EQ(build().substr(0, 15), R"({"kind":"done",)");
  env.set("LRK_GAME_RUN_MS", "1500");
  EXPECT_EQ(call("play"), ok("null"));
  EXPECT_EQ(emitted("game"), std::vector<std::string>{R"({"kind":"started"})"});
  EXPECT_EQ(call("play"), failed("The game is already running"));
  // A build may run beside the game.
  EXPECT_EQ(build().substr(0, 15), R"({"kind":"done",)");

  ASSERT_TRUE(journal->wait_for(R"(emit game {"code":0,"kind":"exited"})"));
  EXPECT_TRUE(lrk::testing::eventually([&] { return !*app()->playing.lock(); }));
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return suspends() == std::vector<std::string>{"release", "resume"};
  }));
  EXPECT_EQ(emitted("game").size(), 3u) << "started, perf, exited";
}

TEST_F(GameCommandsTest, CloseOnPlayEndsTheLauncherAndLeavesTheGameRunning) {
  EXPECT_EQ(build().substr(0, 15), R"({"kind":"done",)");
  ASSERT_TRUE(set_ui(*app(), *json::parse(R"({"close_on_play": true})")));
  env.set("LRK_GAME_RUN_MS", "700");
  EXPECT_EQ(call("play"), ok("null"));
  const auto entries = journal->entries();
  const auto started = std::find(entries.begin(), entries.end(), R"(emit game {"kind":"started"})");
  ASSERT_NE(started, entries.end());
  ASSERT_NE(started + 1, entries.end());
  EXPECT_EQ(*(started + 1), "exit 0");
  EXPECT_TRUE(*app()->playing.lock()) << "no watch clears it: the launcher ends";
  // Nothing waits for the game, and it still runs to its end.
  const fs::path logs = temp / "game" / "logs";
  EXPECT_TRUE(lrk::testing::eventually([&] {
    for (const auto& entry : fs::directory_iterator(logs)) {
      const auto text = read_file(entry.path());
      if (text && text->find("sorel: exiting") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_EQ(emitted("game").size(), 1u);
}

TEST_F(GameCommandsTest, ClosingTheWindowEndsARunningBuild) {
  env.set("LRK_ENGINE_HANG_STAGE", "5");
  FocusSource focus;
  ASSERT_EQ(call("start_prepare"), ok("null"));
  ASSERT_TRUE(journal->wait_for(R"(emit prepare {"kind":"log","line":"waiting"})"));
  // Only window main's close request counts: any other event, or another window's close,
  // cancels nothing (the cancel marks the run at once, before the engine has ended).
  using window::WindowEvent;
  const std::pair<std::string_view, WindowEvent> others[] = {
      {"other", WindowEvent::CloseRequested}, {"main", WindowEvent::Focused},
      {"main", WindowEvent::Unfocused},       {"main", WindowEvent::Focused},
      {"other", WindowEvent::Destroyed},
  };
  for (const auto& [label, event] : others) {
    window_close_shim(*app(), focus, label, event);
    EXPECT_FALSE(app()->job->cancel_flag.load()) << label << " " << static_cast<int>(event);
  }
  EXPECT_TRUE(focus.is_focused());
  EXPECT_NE(app()->job->pid.load(), 0u);
  window_close_shim(*app(), focus, "main", WindowEvent::CloseRequested);
  EXPECT_TRUE(app()->job->cancel_flag.load());
  ASSERT_TRUE(journal->wait_for(R"(emit prepare {"kind":"cancelled"})"));
  window_close_shim(*app(), focus, "main", WindowEvent::Destroyed);
  EXPECT_FALSE(focus.is_focused());
}

}  // namespace
}  // namespace lrk::shell
