// Page calls: a message from the bridge becomes a Call, is admitted (framework commands through
// the permission tables, the application's through its dispatcher) and is answered through the
// reply that WebKit handed over with it.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "application_impl.hpp"
#include "lrk/base/text.hpp"

namespace lrk::window {

namespace {

using Impl = Application::Impl;

// The reply of one page call, waiting on the main thread under its id.
class BridgeReply final : public detail::ReplySlot {
 public:
  BridgeReply(std::shared_ptr<detail::AppShared> shared, std::uint64_t id)
      : m_shared(std::move(shared)), m_id(id) {}

  void send(bool ok, std::string payload) override {
    m_shared->queue->post([host = m_shared->host, id = m_id, ok, payload = std::move(payload)] {
      static_cast<Impl*>(host)->finish_reply(id, ok, payload);
    });
  }

 private:
  std::shared_ptr<detail::AppShared> m_shared;
  std::uint64_t m_id;
};

// The page's envelope: {"ok":true,"value":<answer>} or {"ok":false,"error":"<text>"}. The page
// decodes it with JSON.parse, so an answer can never be run as script.
std::string envelope(bool ok, const std::string& payload) {
  if (ok) return "{\"ok\":true,\"value\":" + payload + "}";
  nlohmann::ordered_json out{{"ok", false}, {"error", payload}};
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void Application::Impl::on_script_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  const std::uint64_t id = next_reply++;
  replies.emplace(id, PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
  auto slot = std::make_unique<BridgeReply>(shared, id);

  // The message handler is visible to any document in the view; only the embedded pages may
  // use it. Navigation never leaves them, so this refuses nothing in normal use.
  if (view == nullptr || !is_own_page(webkit_web_view_get_uri(view))) {
    slot->send(false, "Command calls are accepted only from the launcher's own pages");
    return;
  }

  std::string text;
  if (jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    text = raw != nullptr ? raw : "";
    g_free(raw);
  }
  auto message_read = read_command_message(text);
  if (!message_read) {
    slot->send(false, std::move(message_read.error()));
    return;
  }

  Call call(std::move(message_read->name), std::move(message_read->args), "main", handle(),
            std::move(slot));
  const std::string& command = call.name();
  try {
    if (command.starts_with("plugin:")) {
      if (auto admitted = admit_plugin_command(context.permissions, command, call.window_label(),
                                               PageOrigin::Local);
          !admitted) {
        call.reject(std::move(admitted.error()));
        return;
      }
      run_plugin_command(call);
      return;
    }
    const bool known = dispatcher && dispatcher(call);
    if (!known && !call.is_answered()) call.reject(fmt::format("Command {} not found", command));
  } catch (const std::exception& error) {
    // Whatever a page sends, the program goes on; the call fails with the reason.
    call.reject(fmt::format("Command {} failed: {}", command, error.what()));
  }
}

void Application::Impl::finish_reply(std::uint64_t id, bool ok, const std::string& payload) {
  const auto it = replies.find(id);
  if (it == replies.end()) return;
  const PendingReply pending = it->second;
  replies.erase(it);

  std::string answer;
  if (ok && !nlohmann::json::accept(payload)) {
    std::fprintf(stderr, "Larkspur: a command answered with text that is not JSON\n");
    answer = envelope(false, "The command's answer is not valid JSON");
  } else {
    answer = lossy_utf8(envelope(ok, payload));
  }
  JSCValue* value = jsc_value_new_string(pending.script, answer.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  g_object_unref(pending.script);
  webkit_script_message_reply_unref(pending.reply);
}

void Application::Impl::forget_page() {
  listeners.clear();
  listener_count = 0;
}

}  // namespace lrk::window
