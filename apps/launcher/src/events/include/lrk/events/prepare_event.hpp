// The report of a build that the build runner hands to whoever started it: the pages' "prepare"
// event in the launcher, printed lines in lrk-cli.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lrk {

// One report of a build. Every member but `kind` is optional; which ones each kind carries:
//   Progress: stage, fraction, text (the stage's), elapsed_s, and eta_s when fraction > 0.04
//   Log: line (one line of the engine's standard output)
//   Done: fraction 1.0, elapsed_s
//   Cancelled: nothing
//   Error: text, and stage when the engine had started and was waited for
struct PrepareEvent {
  enum class Kind { Progress, Log, Done, Cancelled, Error };
  Kind kind = Kind::Progress;
  std::optional<std::uint32_t> stage;
  std::optional<double> fraction;
  std::optional<std::string> text;
  std::optional<std::string> line;
  std::optional<double> elapsed_s;
  std::optional<double> eta_s;

  friend bool operator==(const PrepareEvent&, const PrepareEvent&) = default;
};

// "progress", "log", "done", "cancelled", "error".
std::string_view prepare_event_kind_text(PrepareEvent::Kind kind);

// The compact JSON object of an event: kind, stage, fraction, text, line, elapsed_s, eta_s in
// this order, absent members left out, a number that is not finite written as null.
std::string prepare_event_json(const PrepareEvent& event);

// Receives the events of one build run, one at a time and in order, on the thread that runs the
// build. The launcher's sink emits them to the pages, lrk-cli's prints them.
using PrepareSink = std::function<void(PrepareEvent)>;

}  // namespace lrk
