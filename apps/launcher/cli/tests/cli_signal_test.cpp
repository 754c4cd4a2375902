// lrk-cli under POSIX interrupt, termination and kill signals: the whole engine group ends with
// it, and an interrupt ignored from the start stays ignored.
#include <signal.h>

#include "cli_process_fixture.hpp"

namespace {

using namespace lrk::testing::cli;

// The engine and the helper it started, once the engine says it waits.
struct HangingEngine {
  long engine = 0;
  long helper = 0;
};

HangingEngine wait_for_hanging_engine(const fs::path& stderr_file) {
  HangingEngine found;
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return read_bytes(stderr_file).find("\nwaiting\n") != std::string::npos;
  })) << read_bytes(stderr_file);
  for (const auto& line : lines_of(read_bytes(stderr_file))) {
    if (line.starts_with("helper ")) found.helper = std::stol(line.substr(7));
  }
  // The helper's parent is the engine: field 4 of /proc/<pid>/stat.
  std::ifstream stat("/proc/" + std::to_string(found.helper) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string state;
  fields >> state >> found.engine;
  return found;
}

// However the program ends, even killed outright, no process of the engine's group is left, and
// the build log already holds every line the engine printed before it fell quiet.
TEST_F(CliProcess, InterruptTerminationOrKillEndsTheWholeEngineGroup) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    fs::remove_all(data / "logs");
    Started started = start(
        {"prepare", "--game", package("sample-game-full.nup").string(), "--out", game.string()},
        {{"LRK_ENGINE_HANG_STAGE", "3"}, {"LRK_ENGINE_HANG_HELPER", "1"}});
    const HangingEngine engine = wait_for_hanging_engine(started.err);
    ASSERT_GT(engine.engine, 0);
    ASSERT_FALSE(lrk::testing::process_gone(engine.helper));
    const auto log_text = [&] {
      for (const auto& entry : fs::directory_iterator(data / "logs")) return read_bytes(entry);
      return std::string();
    };
    const std::string helper_line = "helper " + std::to_string(engine.helper) + "\n";
    EXPECT_TRUE(lrk::testing::eventually([&] {
      return log_text().ends_with(helper_line + "waiting\n");
    })) << log_text();

    ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), signal_number), 0);
    EXPECT_EQ(started.child.wait().value_or(-1), 128 + signal_number);
    EXPECT_TRUE(lrk::testing::eventually([&] {
      return lrk::testing::process_gone(engine.engine) && lrk::testing::process_gone(engine.helper);
    }));
    EXPECT_TRUE(log_text().starts_with("[1/6]")) << log_text();
    EXPECT_TRUE(log_text().ends_with(helper_line + "waiting\n"));
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A program started with Ctrl-C ignored (a shell's background job) keeps building through it.
TEST_F(CliProcess, AnIgnoredInterruptStaysIgnored) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
  Started started =
      start({"prepare", "--game", package("sample-game-full.nup").string(), "--out", game.string()},
            {{"LRK_ENGINE_HANG_STAGE", "3"}, {"LRK_ENGINE_HANG_HELPER", "1"}});
  ::sigaction(SIGINT, &previous, nullptr);
  const HangingEngine engine = wait_for_hanging_engine(started.err);

  ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), SIGINT), 0);
  const auto still_running = started.child.wait_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(still_running);
  EXPECT_FALSE(still_running->has_value());
  EXPECT_FALSE(lrk::testing::process_gone(engine.helper));

  ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), SIGTERM), 0);
  EXPECT_EQ(started.child.wait().value_or(-1), 128 + SIGTERM);
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return lrk::testing::process_gone(engine.engine) && lrk::testing::process_gone(engine.helper);
  }));
}

}  // namespace
