// Progress lines of the engine, stage weights, the report throttle and the event JSON.
#include "lrk/prepare/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using lrk::PrepareEvent;
using lrk::prepare::ProgressClock;
using namespace std::chrono_literals;

// The number in a marker is not the stage number. The DLC step shares marker 3 but counts as stage
// 4, so markers 4 to 6 stand for stages 5 to 7: "[5/6]" gives 6. A total other than 6 is no
// marker, which keeps "[12/40]" free for the compile counter.
TEST(Progress, StageMarkers) {
  struct Case {
    std::string_view line;
    std::optional<std::uint32_t> stage;
  };
  const Case cases[] = {
      {"[1/6] Checking the game files", 1},
      {"[2/6] Extracting", 2},
      {"[3/6] Preparing the game resources", 3},
      {"[3/6] Installing DLC", 4},
      {"[3/6] extra DLC text much later", 4},
      {"[3/6] dlc in lower case", 3},
      {"[4/6] Translating", 5},
      {"[5/6] Compiling", 6},
      {"[6/6] Shaders", 7},
      {"[+5/6]", 6},
      {"[05/6] leading zero", 6},
      {"[7/6]", std::nullopt},
      {"[0/6]", std::nullopt},
      {"[ 3/6]", std::nullopt},
      {"[3 /6]", std::nullopt},
      {"[+/6]", std::nullopt},
      {"[/6]", std::nullopt},
      {"[-3/6]", std::nullopt},
      {"[4294967299/6]", std::nullopt},  // does not fit 32 bits
      {"[3/5]", std::nullopt},
      {" [3/6]", std::nullopt},
      {"[12/40] Compiling", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lrk::prepare::parse_stage_marker(c.line), c.stage);
  }
}

// The overall fraction is the stage's start plus its weight times the share done. For stage 3,
// "RomFS 120/480" is a share of 0.25, so the result is 0.12 + 0.25 * 0.06 = 0.135. A share above 1
// counts as 1: 9/3 in stage 5 ends at 0.185 + 0.08 = 0.265.
TEST(Progress, CountersOfTheCurrentStageGiveTheOverallFraction) {
  struct Case {
    std::uint32_t stage;
    std::string_view line;
    std::optional<double> overall;
  };
  const Case cases[] = {
      {3, "RomFS 120/480, 5 GB", 0.12 + 0.25 * 0.06},
      {3, "RomFS 120/480", 0.12 + 0.25 * 0.06},
      {3, "RomFS 500/480, 5 GB", 0.18},  // clamped to the stage's end
      {3, "RomFS120/480", std::nullopt},
      {6, "[12/40] Compiling unit.c", 0.265 + 0.3 * 0.73},
      {6, "[ 12 / 40 ]", 0.265 + 0.3 * 0.73},  // white space around the numbers is trimmed
      {6, "[12/40", 0.265 + 0.3 * 0.73},
      {5, "emitted 9/3 functions", 0.265},
      {5, "emitted 5/0 functions", std::nullopt},
      {5, "emitted 1/-2 functions", std::nullopt},
      {5, "emitted +1.5e1/3e1 functions", 0.185 + 0.5 * 0.08},
      {5, "emitted x/3 ", std::nullopt},
      {5, "emitted 3 ", std::nullopt},
      {1, "RomFS 1/2,", std::nullopt},  // stages 1, 2, 4 and 7 have no counters
      {2, "[1/2]", std::nullopt},
      {4, "RomFS 1/2,", std::nullopt},
      {7, "[1/2]", std::nullopt},
      {6, "RomFS 1/2,", std::nullopt},  // another stage's counter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto in_stage = lrk::prepare::step_progress(c.stage, c.line);
    // Fatal, because the branch below reads both optionals once the parsed one has a value.
    ASSERT_EQ(in_stage.has_value(), c.overall.has_value());
    if (in_stage) {
      EXPECT_NEAR(lrk::prepare::overall_fraction(c.stage, *in_stage), *c.overall, 1e-12);
    }
  }
}

// The gap between two starts is the weight of the earlier stage: 0.995 - 0.265 leaves 0.73 for
// stage 6, the compile stage, and so most of the bar.
TEST(Progress, StagesBeginAtTheSumOfTheWeightsBeforeThem) {
  const double starts[] = {0, 0.11, 0.12, 0.18, 0.185, 0.265, 0.995};
  for (std::uint32_t stage = 1; stage <= 7; ++stage) {
    EXPECT_NEAR(lrk::prepare::overall_fraction(stage, 0), starts[stage - 1], 1e-12) << stage;
  }
  // Stage numbers out of range use the nearest real stage: 0 counts as stage 1, so half of it is
  // 0.5 * 0.11 = 0.055, and 99 counts as stage 7. A finished last stage still stops at 0.999.
  EXPECT_DOUBLE_EQ(lrk::prepare::overall_fraction(0, 0.5), 0.055);
  EXPECT_EQ(lrk::prepare::overall_fraction(7, 1), 0.999);
  EXPECT_EQ(lrk::prepare::overall_fraction(99, 1), 0.999);
}

// Sinks taken from one recorder append to the same vector, so a new sink per call is fine. Each
// holds a pointer to the recorder, which has to outlive it.
struct Recorder {
  std::vector<PrepareEvent> events;
  lrk::PrepareSink sink() {
    return [this](PrepareEvent event) { events.push_back(std::move(event)); };
  }
};

TEST(Progress, ReportsAreThrottledExceptStageChanges) {
  Recorder recorder;
  // Times are passed in, so the test needs no sleeping and hits the 150 ms limit exactly.
  const auto t0 = ProgressClock::time_point{} + 1h;
  lrk::prepare::ProgressTracker tracker;
  tracker.begin(recorder.sink(), t0);
  tracker.track_line("[5/6] Compiling", recorder.sink(), t0 + 10ms);  // forced
  // A dropped report does not restart the window: the wait is still counted from the report sent
  // at 10 ms, so the one at 160 ms goes out.
  tracker.track_line("[1/40]", recorder.sink(), t0 + 110ms);          // 100 ms after: dropped
  tracker.track_line("[2/40]", recorder.sink(), t0 + 159ms);          // 149 ms: dropped
  tracker.track_line("[3/40]", recorder.sink(), t0 + 160ms);          // 150 ms: sent
  tracker.track_line("[5/6] again", recorder.sink(), t0 + 170ms);     // repeated marker: sent
  tracker.track_line("[4/40]", recorder.sink(), t0 + 200ms);          // window restarted: dropped
  // A marker may lead back to an earlier stage. The fraction then falls to that stage's start,
  // 0.12, and counters are read by that stage's rules again.
  tracker.track_line("[3/6] backwards", recorder.sink(), t0 + 210ms);
  tracker.track_line("RomFS 1/2, x", recorder.sink(), t0 + 400ms);
  // Long past the window, but a line with neither marker nor counter reports nothing.
  tracker.track_line("unrelated", recorder.sink(), t0 + 900ms);

  ASSERT_EQ(recorder.events.size(), 6u);
  const std::uint32_t stages[] = {1, 6, 6, 6, 3, 3};
  const double fractions[] = {0, 0.265, 0.265 + 0.73 * 3 / 40, 0.265, 0.12, 0.15};
  for (std::size_t i = 0; i < recorder.events.size(); ++i) {
    const auto& event = recorder.events[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(event.kind, PrepareEvent::Kind::Progress);
    EXPECT_EQ(event.stage, stages[i]);
    EXPECT_NEAR(event.fraction.value(), fractions[i], 1e-12);
    EXPECT_EQ(event.text, std::string(lrk::prepare::STAGES[stages[i] - 1].text));
  }
  // Elapsed time runs from begin(), not from the start of the stage.
  EXPECT_DOUBLE_EQ(recorder.events[2].elapsed_s.value(), 0.16);
  EXPECT_FALSE(recorder.events[0].eta_s);
  // The estimate is the time per unit of progress so far times what is left: 0.735 * (0.01 /
  // 0.265), about 0.028 s.
  EXPECT_DOUBLE_EQ(recorder.events[1].eta_s.value(), (1 - 0.265) * (0.01 / 0.265));
}

TEST(Progress, EstimateOnlyAboveFourPercentAndClockGoingBackCountsAsNoTime) {
  Recorder recorder;
  const auto start = ProgressClock::time_point{} + 1h;
  auto last = start;
  // Exactly 0.04 gives no estimate yet; the bound itself is excluded. A report that is sent also
  // moves `last` to its own time.
  lrk::prepare::report_progress(last, start, 2, 0.04, recorder.sink(), true, start + 1s);
  lrk::prepare::report_progress(last, start, 2, 0.11, recorder.sink(), true, start + 2s);
  // An earlier reading than the last report: 0 ms have passed, so nothing is sent.
  lrk::prepare::report_progress(last, start, 2, 0.5, recorder.sink(), false, start + 1s);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_FALSE(recorder.events[0].eta_s);
  EXPECT_DOUBLE_EQ(recorder.events[1].eta_s.value(), (1 - 0.11) * (2 / 0.11));
  // The dropped report left `last` alone, so a clock that jumps back cannot move the window back.
  EXPECT_EQ(last, start + 2s);
}

TEST(Progress, EventJsonKeepsMemberOrderAndWritesNonFiniteAsNull) {
  PrepareEvent progress;
  progress.kind = PrepareEvent::Kind::Progress;
  progress.stage = 6;
  progress.fraction = 0.5;
  progress.text = "Compiling for your PC";
  progress.elapsed_s = 2.5;
  // JSON has no infinity. A set but infinite value becomes null, while members that were never set
  // are left out, as the shorter events below show.
  progress.eta_s = std::numeric_limits<double>::infinity();
  EXPECT_EQ(lrk::prepare_event_json(progress),
            R"({"kind":"progress","stage":6,"fraction":0.5,"text":"Compiling for your PC",)"
            R"("elapsed_s":2.5,"eta_s":null})");

  PrepareEvent log;
  log.kind = PrepareEvent::Kind::Log;
  // The line holds real quotes and a real carriage return; the raw string below spells out their
  // escapes.
  log.line = "a \"quoted\"\r";
  EXPECT_EQ(lrk::prepare_event_json(log), R"({"kind":"log","line":"a \"quoted\"\r"})");

  PrepareEvent cancelled;
  cancelled.kind = PrepareEvent::Kind::Cancelled;
  EXPECT_EQ(lrk::prepare_event_json(cancelled), R"({"kind":"cancelled"})");

  PrepareEvent error;
  error.kind = PrepareEvent::Kind::Error;
  error.text = "broken";
  EXPECT_EQ(lrk::prepare_event_json(error), R"({"kind":"error","text":"broken"})");
}

}  // namespace
