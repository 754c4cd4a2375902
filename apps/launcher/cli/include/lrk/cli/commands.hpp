// lrk-cli's verify and prepare commands, the verify report's layout, the progress lines of a
// build and the readiness marker left in the game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lrk/base/json.hpp"
#include "lrk/cli/cli.hpp"
#include "lrk/nup/verify.hpp"
#include "lrk/prepare/progress.hpp"

namespace lrk::cli {

// verify --game <nup> [--update <nup>]: the report on `out` and 0 when it passes, 3 when it does
// not or a package cannot be read (its text on `err`), 2 with the usage text without "--game".
int cmd_verify(Args args, const Console& console);

// The report as indented JSON (two spaces a level, "key": value, an empty array as []), without
// a final line feed.
std::string print_verify_report(const nup::VerifyReport& report);

// prepare --game <nup> --out <dir> [...]: checks the packages, builds the game, records the build
// in launcher.json, applies the pending settings and writes the readiness marker. Returns 0, 2
// (usage, bad --jobs), 3 (packages unreadable or not passing), 4 (marker not removed or written,
// build failed) or 5 (build cancelled). An interrupt or termination request while it runs ends the
// engine with every process it started before the program ends.
int cmd_prepare(Args args, const Console& console);

// The job count of "--jobs": absent (and no bare "--jobs" argument) is 0; otherwise ASCII digits
// with one optional leading "+", at most 8. None when refused.
std::optional<std::uint32_t> parse_jobs(Args args);

// The fraction of the last progress line written in a run; -1 before the first.
struct ProgressState {
  double last_fraction = -1.0;
};

// lrk-cli's build sink: "log" lines to `err`; "progress" as "progress <fraction, 3 decimals>
// <text>" on `out` (flushed) when the fraction rose by 0.005 or more since the last line, or is
// 0 at a stage start; "done" as "progress 1.000 Ready to play"; nothing for the others.
void print_progress(ProgressState& state, lrk::PrepareEvent event, const Console& console);

// The release version as the marker's JSON string value.
json::Writer ready_marker_version();

// A JSON value as compact text: no spaces, no final line feed.
std::string ready_marker_text(const json::Writer& value);

// The marker's content for a build written at `build_time` (Unix seconds as text):
// {"build":"<build_time>","version":"0.1.1"}.
std::string ready_marker(std::string_view build_time);

inline constexpr std::string_view ready_marker_name = "lrk-ready.json";

// Writes the marker of a build made at `build_time` whole or not at all (through "<marker>.part"
// and a rename); the error is the I/O error text.
[[nodiscard]] Status write_ready_marker(const std::filesystem::path& marker,
                                        std::string_view build_time);

}  // namespace lrk::cli
