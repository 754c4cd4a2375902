// The frame-rate summary of a game log, and the watch of a real run of the stand-in game.
#include "lrk/game/watch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "built_game.hpp"
#include "lrk/paths/names.hpp"

namespace {

namespace fs = std::filesystem;

// Each row becomes its own log file. Together the rows pin the rule: the first line that holds the
// summary marker decides alone, and the word after its first "mean " must parse as a number. So
// "mean 12 then frametime: exit: mean 30" gives 12, and a bad figure in that line is not made up
// for by a later one.
TEST(ReadSessionFps, TakesTheWordAfterMeanInTheFirstSummaryLine) {
  struct Case {
    std::string name;
    std::string log;
    std::optional<double> fps;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"plain", "start\nframetime: exit: frames 10 mean 16.7 fps worst 3\nend\n", 16.7},
      {"no summary", "start\nmean 16.7\n", std::nullopt},
      {"later lines not read", "frametime: exit: mean fast\nframetime: exit: mean 30\n",
       std::nullopt},
      {"mean before the marker", "mean 12 then frametime: exit: mean 30\n", 12},
      {"tab is no marker", "frametime: exit: mean\t16.7\n", std::nullopt},
      {"tab then a marker", "frametime: exit: mean\t16.7 mean 5\n", 5},
      {"crlf", "frametime: exit: mean 59.9\r\nnext\r\n", 59.9},
      {"last line without feed", "a\nframetime: exit: mean +1e1", 10},
      {"unicode spaces",
       "frametime: exit: mean \xC2\xA0\xE2\x80\x83"
       "42.5\xE2\x80\x83x\n",
       42.5},
      {"nothing after mean", "frametime: exit: mean \n", std::nullopt},
      {"infinity", "frametime: exit: mean inf\n", std::numeric_limits<double>::infinity()},
      {"not a number", "frametime: exit: mean NaN\n", nan},
      {"invalid UTF-8 after the summary", "frametime: exit: mean 30\n\xff\n", std::nullopt},
      {"cut sequence at the end", "frametime: exit: mean 30\n\xE2\x80", std::nullopt},
      {"invalid UTF-8 before it", "\xC0\xAF\nframetime: exit: mean 30\n", std::nullopt},
  };
  lrk::testing::TempDir temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = temp / (c.name + ".log");
    lrk::testing::write_file(log, c.log);
    const auto fps = lrk::read_session_fps(log);
    // An assertion rather than an expectation, because the lines below dereference `c.fps`
    // whenever `fps` holds a value.
    ASSERT_EQ(fps.has_value(), c.fps.has_value());
    // NaN compares unequal even to itself, so this row needs its own check.
    if (fps && std::isnan(*c.fps)) {
      EXPECT_TRUE(std::isnan(*fps));
    } else if (fps) {
      EXPECT_DOUBLE_EQ(*fps, *c.fps);
    }
  }
  EXPECT_FALSE(lrk::read_session_fps(temp / "missing.log"));
}

TEST(ReadSessionFps, ReadsPastLongLinesAndLargeLogs) {
  lrk::testing::TempDir temp;
  const fs::path log = temp / "big.log";
  {
    // The inner scope closes the stream, so the whole log is flushed before it is read. Binary
    // mode keeps the line ends as written on Windows too.
    std::ofstream out(log, std::ios::binary);
    const std::string filler(3 << 20, 'x');  // one line longer than a read and than 1 MiB
    out << filler << "\n";
    // These lines are 17 to 21 bytes long, and each holds a three-byte character, so a block-wise
    // reader can meet a character split between two blocks.
    for (int i = 0; i < 20000; ++i) out << "trace line " << i << " \xE2\x82\xAC\n";
    out << "frametime: exit: frames 9 mean 61.25 fps\n";
    // Text after the summary matters as well, since invalid UTF-8 there voids the result in the
    // table above.
    out << filler << "\n";
  }
  // 61.25 has an exact binary form, so plain equality is enough; an empty result would compare
  // unequal.
  EXPECT_EQ(lrk::read_session_fps(log), 61.25);
}

TEST(GameEvents, PayloadsAreWrittenWithKeysInAlphabeticalOrder) {
  EXPECT_EQ(lrk::game_started_json(), R"({"kind":"started"})");
  EXPECT_EQ(lrk::game_perf_json(16.5), R"({"fps":16.5,"kind":"perf"})");
  // JSON has no literal for infinity, so the key stays and its value becomes null.
  EXPECT_EQ(lrk::game_perf_json(std::numeric_limits<double>::infinity()),
            R"({"fps":null,"kind":"perf"})");
  EXPECT_EQ(lrk::game_exited_json(-1073741819), R"({"code":-1073741819,"kind":"exited"})");
  EXPECT_EQ(lrk::game_exited_json(std::nullopt), R"({"code":null,"kind":"exited"})");
}

// Records what the watch asks of the launcher, in order.
class RecordingHost : public lrk::GameWatchHost {
 public:
  // The prefix tells payloads apart from the two plain notifications in the one shared list.
  void emit_game_event(const std::string& payload) override { add("game " + payload); }
  void game_ended() override { add("ended"); }
  void resume_gamepads() override { add("gamepads"); }

  // Returns a copy taken under the lock, so the caller can compare it while holding nothing.
  std::vector<std::string> calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  void add(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

class WatchGameTest : public lrk::testing::BuiltGameTest {};

TEST_F(WatchGameTest, ReportsTheRunThenLetsGo) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> knobs;
    std::vector<std::string> calls;
  };
  // The perf event comes first and is left out when the log has no summary, while a NaN figure
  // still sends it with null. On POSIX, signal 9 is reported as 128 + 9 = 137.
  const Case cases[] = {
      {"summary and exit code",
       {{"LRK_GAME_EXIT_CODE", "5"}, {"LRK_GAME_FPS", "59.5"}},
       {R"(game {"fps":59.5,"kind":"perf"})", R"(game {"code":5,"kind":"exited"})", "ended",
        "gamepads"}},
      // POSIX: ended by a signal; Windows: a crash code, all 32 bits.
      lrk::names::exe_suffix.empty()
          ? Case{"no summary, ended by a signal",
                 {{"LRK_GAME_NO_SUMMARY", "1"}, {"LRK_GAME_SIGNAL", "9"}},
                 {R"(game {"code":137,"kind":"exited"})", "ended", "gamepads"}}
          : Case{"no summary, crashed",
                 {{"LRK_GAME_NO_SUMMARY", "1"}, {"LRK_GAME_EXIT_CODE", "-1073741819"}},
                 {R"(game {"code":-1073741819,"kind":"exited"})", "ended", "gamepads"}},
      {"summary that is not finite",
       {{"LRK_GAME_FPS", "nan"}},
       {R"(game {"fps":null,"kind":"perf"})", R"(game {"code":0,"kind":"exited"})", "ended",
        "gamepads"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lrk::testing::ScopedEnv knobs;
    // The knobs must be in the environment before the launch, because the game process receives
    // its environment when it starts.
    for (const auto& [name, value] : c.knobs) knobs.set(name, value);
    auto running = lrk::launch_game(config(), paths, false);
    ASSERT_TRUE(running) << running.error().message;
    // Shared ownership lets the test read the calls after the session has been moved into the
    // thread.
    auto host = std::make_shared<RecordingHost>();
    std::thread watch(lrk::game_watch_thread_main, lrk::GameSession{std::move(*running), host});
    watch.join();
    // Comparing whole lists catches a missing, extra or reordered call.
    EXPECT_EQ(host->calls(), c.calls);
  }
}

TEST_F(WatchGameTest, AFailingHostEndsOnlyTheWatchThread) {
  class ThrowingHost : public RecordingHost {
   public:
    // Throws without recording, so the list could only be filled by the other two notifications.
    void emit_game_event(const std::string&) override { throw std::runtime_error("gone"); }
  };
  auto running = lrk::launch_game(config(), paths, false);
  ASSERT_TRUE(running) << running.error().message;
  auto host = std::make_shared<ThrowingHost>();
  std::thread watch(lrk::game_watch_thread_main, lrk::GameSession{std::move(*running), host});
  // An exception that leaves a thread's function ends the whole process, so getting past this join
  // shows that the watch caught it.
  watch.join();
  EXPECT_TRUE(host->calls().empty());
}

}  // namespace
