// The engine's standard output: each line decoded as the build runner does, then the progress
// tracker's stage markers and counters, and the events it reports.
#include <chrono>
#include <string>
#include <string_view>

#include "lrk/base/text.hpp"
#include "lrk/fuzzing/input.hpp"
#include "lrk/prepare/progress.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lrk;
  using namespace lrk::prepare;
  std::string_view rest = fuzzing::as_text(data, size);
  ProgressTracker tracker;
  // A fixed clock that moves 200 ms a line, so that throttled reports are sent too.
  auto now = ProgressClock::time_point{} + std::chrono::hours(1);
  const PrepareSink sink = [](PrepareEvent event) {
    fuzzing::require(!event.fraction || (*event.fraction >= 0 && *event.fraction <= 1),
                     "a reported fraction lies within 0..1");
    (void)prepare_event_json(event);
  };
  tracker.begin(sink, now);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line = lossy_utf8(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    now += std::chrono::milliseconds(200);
    tracker.track_line(line, sink, now);
    fuzzing::require(tracker.stage >= 1 && tracker.stage <= STAGES.size(),
                     "the current stage is one of the seven");
    if (const auto counter = parse_counter(line)) {
      fuzzing::require(*counter >= 0 && *counter <= 1, "a counter lies within 0..1");
    }
  }
  return 0;
}
