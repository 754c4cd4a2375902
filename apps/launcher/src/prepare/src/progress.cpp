// Build progress: marker and counter parsing, stage weights, throttled reports, event JSON.
#include "lrk/prepare/progress.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"

namespace lrk::prepare {

namespace {

// Shared by report_progress and track_line, so that a counter let through by one is not held back
// by the other.
constexpr auto throttle = std::chrono::milliseconds(150);
// Below this fraction no remaining time is given. Stage 1 weighs 0.11, so the first estimate comes
// a little over a third of the way through it.
constexpr double eta_threshold = 0.04;

// A decimal floating-point number filling the whole text: optional sign (a "+" too), digits with
// an optional fraction and exponent; the words for infinity and not-a-number as from_chars has
// them.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars accepts a leading "-" but no "+", so the plus is removed by hand. The second check
  // keeps "+-5" from being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The number must fill the text: "12x" gives none, and so does a value out of range for a
  // double.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_stage_marker(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  // Everything between the first "[" and the first "/6]" must be digits, so "[10/20] x [1/6]" is
  // no marker.
  const auto close = line.find("/6]", 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view number = line.substr(1, close - 1);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t step = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), step);
  // A number too large for 32 bits is no marker either.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  // The engine counts six steps but seven stages are shown: step 3 is split in two, so later steps
  // move up by one and "[4/6]" starts stage 5.
  switch (step) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return line.substr(close + 3).find("DLC") != std::string_view::npos ? 4 : 3;
    case 4:
      return 5;
    case 5:
      return 6;
    case 6:
      return 7;
    default:
      return std::nullopt;
  }
}

std::optional<double> step_progress(std::uint32_t stage, std::string_view line) {
  auto counter_after = [&](std::string_view prefix, char end) -> std::optional<double> {
    if (!line.starts_with(prefix)) return std::nullopt;
    std::string_view rest = line.substr(prefix.size());
    // "RomFS 3/12, more" is cut at the comma to "3/12", which gives 0.25. When the end character
    // is missing, find returns npos and the whole rest is parsed.
    return parse_counter(rest.substr(0, rest.find(end)));
  };
  switch (stage) {
    case 3:
      return counter_after("RomFS ", ',');
    case 5:
      return counter_after("emitted ", ' ');
    case 6:
      return counter_after("[", ']');
    default:
      return std::nullopt;
  }
}

std::optional<double> parse_counter(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto done = parse_decimal(trim_white_space(text.substr(0, slash)));
  const auto total = parse_decimal(trim_white_space(text.substr(slash + 1)));
  // Written as a negated comparison so that a total that is not a number is refused along with
  // zero and negative ones.
  if (!done || !total || !(*total > 0)) return std::nullopt;
  const double ratio = *done / *total;
  // Infinity over infinity has no place between 0 and 1; it gives no report.
  if (std::isnan(ratio)) return std::nullopt;
  return std::clamp(ratio, 0.0, 1.0);
}

double overall_fraction(std::uint32_t stage, double in_stage) {
  // Stage 0 is handled first because subtracting 1 would wrap around; stages above 7 count as the
  // last one.
  const std::size_t index = stage == 0 ? 0 : std::min<std::size_t>(stage - 1, 6);
  double sum = 0;
  for (std::size_t i = 0; i < index; ++i) sum += STAGES[i].weight;
  // Halfway through stage 6 the earlier weights give 0.265 and half of 0.73 adds 0.365, so the
  // result is 0.63.
  sum += in_stage * STAGES[index].weight;
  // Clamping would let a not-a-number through, as its comparisons are all false.
  if (std::isnan(sum)) return 0;
  return std::clamp(sum, 0.0, 0.999);
}

void report_progress(ProgressClock::time_point& last_report, ProgressClock::time_point start,
                     std::uint32_t stage, double fraction, const PrepareSink& sink, bool force,
                     ProgressClock::time_point now) {
  if (!force) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_report);
    // A time before the last report counts as 0 ms elapsed and is held back.
    if (std::max(since, std::chrono::milliseconds(0)) < throttle) return;
  }
  // Forced reports move the window too, so a counter right after a stage marker waits its 150 ms.
  last_report = now;
  const double elapsed = std::chrono::duration<double>(now - start).count();
  PrepareEvent event;
  event.kind = PrepareEvent::Kind::Progress;
  event.stage = stage;
  event.fraction = fraction;
  // Only the index for the text is clamped; the event carries the stage number as given.
  const std::size_t index = std::clamp<std::size_t>(stage, 1, STAGES.size()) - 1;
  event.text = std::string(STAGES[index].text);
  event.elapsed_s = elapsed;
  // Assumes the rest runs at the average pace so far: a fraction of 0.25 after 60 s gives 0.75 ×
  // 240 = 180 s left. The threshold also keeps the division away from zero.
  if (fraction > eta_threshold) event.eta_s = (1 - fraction) * (elapsed / fraction);
  sink(std::move(event));
}

void ProgressTracker::begin(const PrepareSink& sink, ProgressClock::time_point now) {
  start = now;
  last_report = now;
  stage = 1;
  report_progress(last_report, start, stage, 0.0, sink, true, now);
}

void ProgressTracker::track_line(std::string_view line, const PrepareSink& sink,
                                 ProgressClock::time_point now) {
  // Markers are looked for before the throttle check, because a skipped one would leave later
  // counters read against the wrong stage.
  if (const auto marker = parse_stage_marker(line)) {
    stage = *marker;
    report_progress(last_report, start, stage, overall_fraction(stage, 0.0), sink, true, now);
    return;
  }
  // Inside the throttle window a counter could not report anything, so it is not even read:
  // an engine printing a million counters costs little more than their number of clock reads.
  if (now - last_report < throttle) return;
  // The stage decides which counter form is recognized, so "[3/12]" counts in stage 6 and is
  // ignored in the others.
  if (const auto in_stage = step_progress(stage, line)) {
    report_progress(last_report, start, stage, overall_fraction(stage, *in_stage), sink, false,
                    now);
  }
}

// Meaningful only after begin has set the start.
double ProgressTracker::elapsed_s(ProgressClock::time_point now) const {
  return std::chrono::duration<double>(now - start).count();
}

}  // namespace lrk::prepare
