// Building and running the application on GTK, event delivery and the exit request.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "application_impl.hpp"

namespace lrk::window {

// --- Application -------------------------------------------------------------------------------

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

AppHandle Application::handle() const { return m_impl->handle(); }

Result<Application> Builder::build(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("the window system could not be opened (no display?)");
  }
  auto impl = std::make_unique<Application::Impl>();
  if (auto handed = hand_over(*impl, std::move(context)); !handed)
    return fail(std::move(handed.error()));
  impl->automation = m_automation;
  if (auto created = impl->create_main_window(); !created) return fail(std::move(created.error()));
  Application app(std::move(impl));
  const auto& core = *app.m_impl;
  return finish(std::move(app), core);
}

int Application::run() {
  Impl& impl = *m_impl;
  // Requests made before the loop (by the setup hook, or another thread) are waiting in the
  // queue; running them first lets an early exit request end the run at once.
  impl.shared->queue->run_pending();
  if (!impl.exit_code && !impl.window_gone) {
    impl.loop_running = true;
    gtk_main();
    impl.loop_running = false;
  }
  return impl.exit_code.value_or(0);
}

// --- Impl --------------------------------------------------------------------------------------

Application::Impl::~Impl() {
  // Nothing posted from now on reaches this object.
  shared->queue->close();
  *self = nullptr;
  close_dialogs();
  for (auto& [id, pending] : replies) {
    g_object_unref(pending.script);
    webkit_script_message_reply_unref(pending.reply);
  }
  replies.clear();
  // The hooks are not told about a destruction that the program itself causes.
  if (content != nullptr) g_signal_handlers_disconnect_by_data(content, this);
  if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
  if (window != nullptr && !window_gone) {
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  if (css != nullptr) g_object_unref(css);
  if (content != nullptr) g_object_unref(content);
  if (web_context != nullptr) g_object_unref(web_context);
  // Let the toolkit finish what the destruction queued, without running posted tasks.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void Application::Impl::request_exit(int code) {
  if (exit_code) return;
  exit_code = code;
  if (loop_running) gtk_main_quit();
}

namespace {

// How long building one batch's text may hold the main loop; what is left goes in the next.
constexpr auto batch_budget = std::chrono::milliseconds(2);
// Batches on their way at once: the page works on one while the next is made and carried.
constexpr int max_deliveries = 2;

void on_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Application::Impl*>> self(
      static_cast<std::shared_ptr<Application::Impl*>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // A page that went away meanwhile loses these events; a handler that throws, only its own.
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  if (Application::Impl* impl = **self; impl != nullptr) {
    --impl->deliveries;
    impl->deliver_waiting();
  }
}

}  // namespace

void Application::Impl::deliver_events(const std::vector<detail::PostedEvent>& events) {
  if (view == nullptr || window_gone) return;
  waiting_events.insert(waiting_events.end(), events.begin(), events.end());
  deliver_waiting();
}

void Application::Impl::deliver_waiting() {
  if (deliveries >= max_deliveries) return;
  if (view == nullptr || window_gone) {
    waiting_events.clear();
    return;
  }
  // Only the page shown now gets events: the subscriptions are looked up as the batch is made.
  std::string batch = "[";
  bool any = false;
  const auto deadline = std::chrono::steady_clock::now() + batch_budget;
  while (!waiting_events.empty() && (!any || std::chrono::steady_clock::now() < deadline)) {
    any = add_to_event_batch(batch, waiting_events.front()) || any;
    waiting_events.pop_front();
  }
  if (!any) return;
  batch += ']';
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "batch", "s", batch.c_str());
  ++deliveries;
  webkit_web_view_call_async_javascript_function(
      view, detail::deliver_events_script.data(),
      static_cast<gssize>(detail::deliver_events_script.size()), g_variant_dict_end(&args), nullptr,
      nullptr, nullptr, on_delivered, new std::shared_ptr<Impl*>(self));
}

}  // namespace lrk::window
