// The JSON of a build report as the pages receive it.
#include "lrk/events/prepare_event.hpp"

#include <cmath>

#include "lrk/base/json.hpp"

namespace lrk {

namespace {

void add_number(json::Writer& object, const char* key, double value) {
  if (std::isfinite(value)) {
    object[key] = value;
  } else {
    object[key] = nullptr;
  }
}

}  // namespace

std::string_view prepare_event_kind_text(PrepareEvent::Kind kind) {
  switch (kind) {
    case PrepareEvent::Kind::Progress:
      return "progress";
    case PrepareEvent::Kind::Log:
      return "log";
    case PrepareEvent::Kind::Done:
      return "done";
    case PrepareEvent::Kind::Cancelled:
      return "cancelled";
    case PrepareEvent::Kind::Error:
      return "error";
  }
  return "error";
}

std::string prepare_event_json(const PrepareEvent& event) {
  json::Writer object = json::Writer::object();
  object["kind"] = prepare_event_kind_text(event.kind);
  if (event.stage) object["stage"] = *event.stage;
  if (event.fraction) add_number(object, "fraction", *event.fraction);
  if (event.text) object["text"] = *event.text;
  if (event.line) object["line"] = *event.line;
  if (event.elapsed_s) add_number(object, "elapsed_s", *event.elapsed_s);
  if (event.eta_s) add_number(object, "eta_s", *event.eta_s);
  // Texts are valid UTF-8 already; replacing keeps a stray byte from ending the program.
  return object.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

}  // namespace lrk
