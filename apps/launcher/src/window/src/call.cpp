// Command calls: typed argument readers with the window layer's texts, and the one answer.
#include "lrk/window/call.hpp"

#include <fmt/format.h>

#include <utility>

namespace lrk::window {

// Carries one page command from its JSON text to its single answer. read_command_message picks the
// name and the arguments out of the text, and on_script_message builds a Call from them together
// with a reply slot. Handlers read arguments through typed getters, which share require for the
// lookup and arg_error for the failure text. Whether the call is answered is told by the slot
// alone: resolve and reject empty it, and a Call that is destroyed or overwritten while it still
// holds one rejects.
Result<CommandMessage> read_command_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return fail("invalid command message: " + parsed.error());
  const json::Value* name = nullptr;
  const json::Value* args = nullptr;
  if (parsed->kind == json::Kind::Object) {
    for (const auto& member : parsed->members) {
      // Of repeated keys the last counts, but a `cmd` that is not a string is passed over:
      // {"cmd":"a","cmd":1} still names `a`.
      if (member.key == "cmd" && member.value.kind == json::Kind::String) name = &member.value;
      if (member.key == "args") args = &member.value;
    }
  }
  if (name == nullptr) return fail("invalid command message: it names no command");
  return CommandMessage{name->text, args != nullptr ? *args : json::Value{}};
}

Call::Call(std::string name, json::Value args, std::string window_label, AppHandle app,
           std::unique_ptr<detail::ReplySlot> reply)
    : m_name(std::move(name)),
      m_args(std::move(args)),
      m_window_label(std::move(window_label)),
      m_app(std::move(app)),
      m_reply(std::move(reply)) {
  // Arguments that are absent or not an object read as an empty object.
  if (m_args.kind != json::Kind::Object) {
    // Starting from a fresh value drops what an array or a text held, so require finds no members
    // and reports the key as missing.
    m_args = json::Value{};
    m_args.kind = json::Kind::Object;
  }
}

// Moving empties the source's reply slot, so the source's destructor does not reject a call that
// lives on in the target.
Call::Call(Call&&) noexcept = default;
Call& Call::operator=(Call&& other) noexcept {
  if (this != &other) {
    // The call about to be overwritten is answered first, because its slot is lost once m_reply is
    // replaced.
    if (m_reply) reject(fmt::format("Command {} ended without an answer", m_name));
    m_name = std::move(other.m_name);
    m_args = std::move(other.m_args);
    m_window_label = std::move(other.m_window_label);
    m_app = std::move(other.m_app);
    m_reply = std::move(other.m_reply);
  }
  return *this;
}

Call::~Call() {
  if (m_reply) reject(fmt::format("Command {} ended without an answer", m_name));
}

// `plugin:dialog|open` gives `open`; a name without the prefix or without a bar comes back whole.
// The view points into m_name.
std::string_view Call::command_for_errors() const {
  const std::string_view name = m_name;
  if (name.starts_with("plugin:")) {
    if (const auto bar = name.find('|'); bar != std::string_view::npos) {
      return name.substr(bar + 1);
    }
  }
  return name;
}

std::string Call::arg_error(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_for_errors(), reason);
}

// The pointer leads into m_args, so it must not be used after this call is moved, assigned to or
// destroyed.
Result<const json::Value*> Call::require(std::string_view key) const {
  // The last of repeated keys counts, as a page's JSON.stringify never repeats one.
  const json::Value* found = nullptr;
  for (const auto& member : m_args.members) {
    if (member.key == key) found = &member.value;
  }
  if (found == nullptr) {
    return fail(arg_error(
        key, fmt::format("command {} missing required key {}", command_for_errors(), key)));
  }
  return found;
}

Result<const json::Value*> Call::value(std::string_view key) const { return require(key); }

Result<std::string> Call::text(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(std::move(found.error()));
  auto text = json::as_string(**found);
  if (!text) return fail(arg_error(key, text.error()));
  return std::move(*text);
}

// An absent key gives an empty optional instead of a failure; a present value that
// json::as_optional_string refuses still fails.
Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  auto found = require(key);
  if (!found) return std::optional<std::string>{};
  auto text = json::as_optional_string(**found);
  if (!text) return fail(arg_error(key, text.error()));
  return std::move(*text);
}

Result<std::vector<std::string>> Call::text_list(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(std::move(found.error()));
  const json::Value& list = **found;
  if (list.kind != json::Kind::Array) {
    return fail(arg_error(key, json::invalid_type(list, "a sequence")));
  }
  std::vector<std::string> out;
  out.reserve(list.items.size());
  for (const auto& item : list.items) {
    auto text = json::as_string(item);
    // One bad item fails the whole list, so a handler never gets part of it.
    if (!text) return fail(arg_error(key, text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

Result<std::uint32_t> Call::u32(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(std::move(found.error()));
  // The bound is the largest 32-bit value, which the narrowing cast below relies on.
  auto number = json::as_unsigned(**found, 0xFFFFFFFFu, "u32");
  if (!number) return fail(arg_error(key, number.error()));
  return static_cast<std::uint32_t>(*number);
}

Result<float> Call::f32(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(std::move(found.error()));
  auto number = json::as_number(**found);
  if (!number) return fail(arg_error(key, number.error()));
  return static_cast<float>(*number);
}

Result<bool> Call::boolean(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(std::move(found.error()));
  auto flag = json::as_bool(**found);
  if (!flag) return fail(arg_error(key, flag.error()));
  return *flag;
}

// The text must already be JSON, since the envelope takes it unquoted: `null` becomes
// {"ok":true,"value":null}. Moving the slot out before sending turns a second answer into a no-op.
void Call::resolve(std::string json_text) {
  if (auto reply = std::move(m_reply)) reply->send(true, std::move(json_text));
}

// Takes plain text, which the envelope quotes. On an answered call it does nothing, so the
// exception handler in on_script_message may call it without asking first.
void Call::reject(std::string text) {
  if (auto reply = std::move(m_reply)) reply->send(false, std::move(text));
}

void Call::answer(Result<std::string> outcome) {
  if (outcome) {
    resolve(std::move(*outcome));
  } else {
    reject(std::move(outcome.error()));
  }
}

bool Call::is_answered() const { return m_reply == nullptr; }

}  // namespace lrk::window
