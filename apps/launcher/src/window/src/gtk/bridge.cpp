// Page calls over WebKit's script messages: each is answered through the reply that WebKit handed
// over with it.
#include "application_impl.hpp"

namespace lrk::window {

void Application::Impl::on_script_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  const std::uint64_t id = next_reply++;
  replies.emplace(id, PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
  auto slot = std::make_unique<detail::QueuedReply>(shared, id);

  // The message handler is visible to any document in the view, child frames included; only the
  // top frame of the embedded pages may use it. Navigation never leaves them, and only that
  // frame's bridge holds the key, so this refuses nothing in normal use.
  std::string text;
  if (jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    text = raw != nullptr ? raw : "";
    g_free(raw);
  }
  const bool keyed = !call_key.empty() && text.size() > call_key.size() &&
                     text.starts_with(call_key) && text[call_key.size()] == '\n';
  if (view == nullptr || !is_own_page(webkit_web_view_get_uri(view)) || !keyed) {
    slot->send(false, "Command calls are accepted only from the launcher's own pages");
    return;
  }
  text.erase(0, call_key.size() + 1);
  run_page_message(text, std::move(slot));
}

void Application::Impl::finish_reply(std::uint64_t id, bool ok, const std::string& payload) {
  const auto it = replies.find(id);
  if (it == replies.end()) return;
  const PendingReply pending = it->second;
  replies.erase(it);

  const std::string answer = detail::answer_envelope(ok, payload);
  JSCValue* value = jsc_value_new_string(pending.script, answer.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  g_object_unref(pending.script);
  webkit_script_message_reply_unref(pending.reply);
}

}  // namespace lrk::window
