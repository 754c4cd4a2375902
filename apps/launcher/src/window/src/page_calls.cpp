// The bridge's part that does not depend on the toolkit: admission and routing of page calls,
// the answer envelope, the event subscriptions and the window commands.
#include "page_calls.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>

#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"

namespace lrk::window::detail {

namespace {

// A page can hold this many subscriptions; ours holds five.
constexpr std::size_t max_listeners = 1024;

// Accepts ASCII only and tests the ranges directly, so the result does not depend on the locale.
// An empty name fails, and so does one with a space or a dot: `build:line` passes, `build.line`
// does not.
bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Shared by listen and unlisten, so both refuse the same names before m_listeners is touched. A
// missing or unreadable argument comes back as the error that call.text produced.
Result<std::string> event_name(const Call& call) {
  auto event = call.text("event");
  if (!event) return event;
  if (!is_valid_event_name(*event)) {
    return fail(fmt::format(
        "invalid args `event` for command `{}`: Event name must include only alphanumeric "
        "characters, `-`, `/`, `:` and `_`",
        call.command_for_errors()));
  }
  return event;
}

// The window a window command names: its `label` argument when given, else the caller's.
Status check_window_label(const Call& call) {
  // An absent label is not an error: the optional stays empty and the command applies to the
  // caller's own window. A label that is present must equal the caller's, so `settings` sent from
  // `main` fails with "window not found: settings".
  auto label = call.optional_text("label");
  if (!label) return fail(std::move(label.error()));
  if (label->has_value() && **label != call.window_label()) {
    return fail(fmt::format("window not found: {}", **label));
  }
  return {};
}

// `text` (valid UTF-8) as a JSON string, escaped as the JSON writer escapes it.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A successful payload is pasted in unparsed, so it must already be JSON text: `null` gives
// {"ok":true,"value":null}. An error is plain text and goes through the JSON writer, whose replace
// handler substitutes invalid UTF-8 instead of throwing.
std::string envelope(bool ok, const std::string& payload) {
  if (ok) return "{\"ok\":true,\"value\":" + payload + "}";
  nlohmann::ordered_json out{{"ok", false}, {"error", payload}};
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string answer_envelope(bool ok, const std::string& payload) {
  // Checked here because envelope pastes the payload in as it stands; malformed text would make
  // the whole envelope unreadable for the page, which then could not settle the call.
  if (ok && !nlohmann::json::accept(payload)) {
    std::fprintf(stderr, "Larkspur: a command answered with text that is not JSON\n");
    return envelope(false, "The command's answer is not valid JSON");
  }
  return lossy_utf8(envelope(ok, payload));
}

// Reads the message, builds the Call, then routes by name: the `plugin:` prefix leads to the
// permission check and the built-in commands, anything else to the application's dispatcher. The
// reply moves into the Call, so the direct send is possible only while no Call exists yet.
void PageCalls::run_page_message(std::string_view text, std::unique_ptr<ReplySlot> reply) {
  auto message = read_command_message(text);
  if (!message) {
    reply->send(false, std::move(message.error()));
    return;
  }
  Call call(std::move(message->name), std::move(message->args), "main", page_app(),
            std::move(reply));
  const std::string& command = call.name();
  try {
    if (command.starts_with("plugin:")) {
      // Admission comes before routing, so a refused command never reaches the toolkit half. Being
      // admitted does not mean being implemented; run_plugin_command still rejects what it does
      // not handle.
      if (auto admitted = admit_plugin_command(page_permissions(), command, call.window_label(),
                                               PageOrigin::Local);
          !admitted) {
        call.reject(std::move(admitted.error()));
        return;
      }
      run_plugin_command(call);
      return;
    }
    const Dispatcher& dispatcher = page_dispatcher();
    // An empty dispatcher counts as not knowing the command. A true result leaves the call alone
    // even when unanswered, since the answer may come later; a false one is rejected only if
    // nothing has answered yet.
    const bool known = dispatcher && dispatcher(call);
    if (!known && !call.is_answered()) call.reject(fmt::format("Command {} not found", command));
  } catch (const std::exception& error) {
    call.reject(fmt::format("Command {} failed: {}", command, error.what()));
  }
}

std::optional<std::string> PageCalls::event_batch(const std::vector<PostedEvent>& events) const {
  std::string batch = "[";
  bool any = false;
  // The call has to stand left of `|| any`; the other way round, short-circuiting would skip every
  // event after the first one added.
  for (const auto& event : events) any = add_to_event_batch(batch, event) || any;
  if (!any) return std::nullopt;
  batch += ']';
  return batch;
}

bool PageCalls::add_to_event_batch(std::string& batch, const PostedEvent& event) const {
  const auto it = m_listeners.find(event.name);
  // An entry can be present with no ids left, because unlisten erases the id but keeps the event's
  // key.
  if (it == m_listeners.end() || it->second.empty()) return false;
  // Written by hand: a build sends each of its engine's lines as an event, and a JSON value
  // per event would cost more than the page takes to handle it.
  if (batch.size() > 1) batch += ',';
  // One entry serves all handlers of the event. Ids 3 and 7 with payload {"n":1} give
  // [[3,7],"{\"n\":1}"], the payload being a string that the page parses again for each handler.
  fmt::format_to(std::back_inserter(batch), "[[{}],", fmt::join(it->second, ","));
  append_json_string(batch, lossy_utf8(event.payload_json));
  batch += ']';
  return true;
}

// Map and count are reset together, since the count is the total of all id lists and listen checks
// its limit against it.
void PageCalls::forget_page() {
  m_listeners.clear();
  m_listener_count = 0;
}

Result<std::string> PageCalls::listen(const Call& call) {
  auto event = event_name(call);
  if (!event) return fail(std::move(event.error()));
  auto handler = call.u32("handler");
  if (!handler) return fail(std::move(handler.error()));
  auto& ids = m_listeners[*event];
  // Subscribing the same id to the same event again changes nothing and still succeeds, even at
  // the limit. The limit covers all events of the page together, not each event.
  if (std::ranges::find(ids, *handler) == ids.end()) {
    if (m_listener_count >= max_listeners) {
      return fail(fmt::format("This page already holds {} event subscriptions", max_listeners));
    }
    ids.push_back(*handler);
    ++m_listener_count;
  }
  // The answer is the handler id as a JSON number, which answer_envelope can paste in unquoted.
  return fmt::format("{}", *handler);
}

Result<std::string> PageCalls::unlisten(const Call& call) {
  auto event = event_name(call);
  if (!event) return fail(std::move(event.error()));
  auto handler = call.u32("handler");
  if (!handler) return fail(std::move(handler.error()));
  if (const auto it = m_listeners.find(*event); it != m_listeners.end()) {
    // listen keeps ids unique within an event, so at most one is erased and lowering the count by
    // one is exact. An unknown event or id is no error and is answered with null too.
    if (std::erase(it->second, *handler) > 0) --m_listener_count;
  }
  return std::string("null");
}

// Returns JSON text for the answer, `null` for commands without a result. The window check comes
// first because the toolkit methods below must not be called once the window is gone.
Result<std::string> PageCalls::window_command(std::string_view command, const Call& call) {
  if (!window_exists()) return fail("window not found: main");
  if (command == "minimize" || command == "toggle_maximize" || command == "close") {
    if (auto label = check_window_label(call); !label) return fail(std::move(label.error()));
    if (command == "minimize") {
      minimize_window();
    } else if (command == "toggle_maximize") {
      // A window that may not be maximised is left as it is, and the page still gets a successful
      // null.
      if (may_maximize()) maximize_or_restore();
    } else {
      close_window();
    }
    return std::string("null");
  }
  if (command == "internal_toggle_maximize") {
    if (may_maximize()) maximize_or_restore();
    return std::string("null");
  }
  if (command == "start_dragging") {
    start_dragging();
    return std::string("null");
  }
  if (command == "is_maximized") return std::string(window_maximized() ? "true" : "false");
  if (command == "is_focused") return std::string(window_focused() ? "true" : "false");
  // Reached by commands the tables admit but this window does not implement, such as `title`.
  return fail(fmt::format("Command {} is not supported by the launcher window", call.name()));
}

void PageCalls::run_plugin_command(Call& call) {
  const std::string_view name = call.name();
  const auto bar = name.find('|');
  // The 7 is the length of `plugin:`, which run_page_message has already checked. In
  // `plugin:event|listen` the bar is at 12, so the plugin is the 5 characters from 7 and the
  // command starts at 13. Without a bar the command is empty.
  const std::string_view plugin =
      bar == std::string_view::npos ? name.substr(7) : name.substr(7, bar - 7);
  const std::string_view command =
      bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);

  if (plugin == "event" && command == "listen") {
    call.answer(listen(call));
  } else if (plugin == "event" && command == "unlisten") {
    call.answer(unlisten(call));
  } else if (plugin == "window") {
    call.answer(window_command(command, call));
  } else if (plugin == "dialog" && command == "open") {
    // The only branch that does not answer or reject here: open_dialog takes over the call and may
    // answer it later.
    open_dialog(call);
  } else {
    call.reject(fmt::format("Command {} is not supported by the launcher window", name));
  }
}

}  // namespace lrk::window::detail
