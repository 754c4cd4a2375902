// Build progress: the engine's stage markers and counter lines, the weighted overall fraction,
// throttled progress reports and the PrepareEvent that carries every report of a build.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/events/prepare_event.hpp"

namespace lrk::prepare {

struct Stage {
  double weight;  // share of the overall fraction; the seven add up to 1
  std::string_view text;
};

// The seven build stages, numbered 1 to 7 (index 0 is stage 1).
inline constexpr std::array<Stage, 7> STAGES = {{
    {0.11, "Checking the game files"},
    {0.01, "Extracting the game code"},
    {0.06, "Preparing the game resources"},
    {0.005, "Installing DLC"},
    {0.08, "Translating the ARM64 code to C"},
    {0.73, "Compiling for your PC"},
    {0.005, "Shaders and settings"},
}};

// The stage a marker line starts: "[n/6]" with n from 1 to 6 (an optional "+", leading zeros
// allowed); [3/6] is stage 4 when "DLC" follows the marker anywhere in the line. None for any
// other line.
std::optional<std::uint32_t> parse_stage_marker(std::string_view line);

// The in-stage fraction a counter line of the current stage gives: "RomFS a/b," in stage 3,
// "emitted a/b " in stage 5, "[a/b]" in stage 6; none otherwise.
std::optional<double> step_progress(std::uint32_t stage, std::string_view line);

// "a/b" → a ÷ b clamped to 0..1; none when either side is not a decimal number or b is not
// above 0.
std::optional<double> parse_counter(std::string_view text);

// The weights of the stages before `stage` plus `in_stage` times its own weight, clamped to
// 0..0.999 (only the final "done" reports 1).
double overall_fraction(std::uint32_t stage, double in_stage);

using ProgressClock = std::chrono::steady_clock;

// Reports progress unless it is not forced and the last report was less than 150 ms ago; a sent
// report starts a new window. The elapsed time counts from `start`.
void report_progress(ProgressClock::time_point& last_report, ProgressClock::time_point start,
                     std::uint32_t stage, double fraction, const PrepareSink& sink, bool force,
                     ProgressClock::time_point now = ProgressClock::now());

// The progress of one run, fed with each line of the engine's standard output.
struct ProgressTracker {
  ProgressClock::time_point start;
  ProgressClock::time_point last_report;
  std::uint32_t stage = 1;

  // Notes the start and sends the first report at once: stage 1, fraction 0.
  void begin(const PrepareSink& sink, ProgressClock::time_point now = ProgressClock::now());
  // A marker reports its stage at once and makes it current; a counter of the current stage
  // reports, throttled; any other line reports nothing.
  void track_line(std::string_view line, const PrepareSink& sink,
                  ProgressClock::time_point now = ProgressClock::now());
  double elapsed_s(ProgressClock::time_point now = ProgressClock::now()) const;
};

}  // namespace lrk::prepare
