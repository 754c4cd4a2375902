// One command call from a page: its name, its JSON arguments with typed readers that fail with
// the window layer's texts, and its answer, given once from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/json.hpp"
#include "lrk/base/result.hpp"
#include "lrk/window/app_handle.hpp"

namespace lrk::window {

namespace detail {
// Where a call's answer goes: the page that sent it (or a test). Called at most once.
class ReplySlot {
 public:
  virtual ~ReplySlot() = default;
  // `ok`: `payload` is JSON text; otherwise it is the failure text.
  virtual void send(bool ok, std::string payload) = 0;
};
}  // namespace detail

// A page's command message, {"cmd": "<name>", "args": <value>}: the last string "cmd" names
// the command; "args" (the last one given) is kept as it is, absent reading as null.
struct CommandMessage {
  std::string name;
  json::Value args;
};

// Errors: "invalid command message: it names no command", or "invalid command message: " and
// the JSON reader's text.
[[nodiscard]] Result<CommandMessage> read_command_message(std::string_view text);

// Move-only. The first resolve or reject answers the page; later ones are ignored. A call that is
// destroyed unanswered rejects with "Command <name> ended without an answer", so a page never
// waits forever. Answers are handed to the main thread and never wait for it.
class Call {
 public:
  // `args` is the arguments value as the page sent it; anything but an object reads as {}.
  Call(std::string name, json::Value args, std::string window_label, AppHandle app,
       std::unique_ptr<detail::ReplySlot> reply);
  Call(Call&&) noexcept;
  Call& operator=(Call&&) noexcept;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  const std::string& name() const { return m_name; }
  const std::string& window_label() const { return m_window_label; }
  const json::Value& args() const { return m_args; }
  const AppHandle& app() const { return m_app; }

  // Argument readers. Errors read "invalid args `<key>` for command `<command>`: <reason>", the
  // reason being "command <command> missing required key <key>" for an absent key or the JSON
  // reader's description of the mismatch. Extra keys are ignored.
  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  // Absent and null both read as none.
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> text_list(std::string_view key) const;
  // An integer written without fraction or exponent, 0..4294967295.
  [[nodiscard]] Result<std::uint32_t> u32(std::string_view key) const;
  // Any number, narrowed to single precision.
  [[nodiscard]] Result<float> f32(std::string_view key) const;
  [[nodiscard]] Result<bool> boolean(std::string_view key) const;
  // Any value, null included; absent fails.
  [[nodiscard]] Result<const json::Value*> value(std::string_view key) const;

  // Answers with a JSON text (the page receives the decoded value).
  void resolve(std::string json_text);
  // Rejects with a plain text (the page receives exactly this string).
  void reject(std::string text);
  // Answers from a result: the value's JSON text, or the error text.
  void answer(Result<std::string> outcome);
  bool is_answered() const;

  // The name used in argument errors: the command part of a framework command
  // ("plugin:event|listen" -> "listen"), the whole name otherwise.
  std::string_view command_for_errors() const;

 private:
  [[nodiscard]] Result<const json::Value*> require(std::string_view key) const;
  std::string arg_error(std::string_view key, std::string_view reason) const;

  std::string m_name;
  json::Value m_args;
  std::string m_window_label;
  AppHandle m_app;
  std::unique_ptr<detail::ReplySlot> m_reply;  // null once answered
};

}  // namespace lrk::window
