// Building and running the application, the application handle, event delivery and the exit
// request.
#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "application_impl.hpp"
#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"

namespace lrk::window {

// --- AppHandle ---------------------------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<detail::AppShared> shared) : m_shared(std::move(shared)) {}

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  if (!m_shared) return;
  m_shared->queue->post_event({std::string(event), std::move(payload_json)},
                              [host = m_shared->host](std::vector<detail::PostedEvent> events) {
                                host->deliver_events(events);
                              });
}

void AppHandle::exit_application(int code) const {
  if (!m_shared) return;
  m_shared->queue->post([host = m_shared->host, code] { host->request_exit(code); });
}

bool AppHandle::is_focused(std::string_view label) const {
  return m_shared && label == "main" && m_shared->main_focused.load(std::memory_order_acquire);
}

std::shared_ptr<void> AppHandle::find_state(std::type_index type) const {
  if (!m_shared) return nullptr;
  const auto it = m_shared->states.find(type);
  return it == m_shared->states.end() ? nullptr : it->second;
}

// --- Builder -----------------------------------------------------------------------------------

Builder& Builder::setup(SetupHook hook) {
  m_setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  m_window_event = std::move(hook);
  return *this;
}

Builder& Builder::dispatcher(Dispatcher dispatcher) {
  m_dispatcher = std::move(dispatcher);
  return *this;
}

Builder& Builder::automation(bool enabled) {
  m_automation = enabled && LRK_AUTOMATION != 0;
  return *this;
}

Result<Application> Builder::build(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("the window system could not be opened (no display?)");
  }
  auto impl = std::make_unique<Application::Impl>();
  impl->context = std::move(context);
  impl->shared = std::make_shared<detail::AppShared>();
  impl->shared->states = std::move(m_states);
  impl->shared->host = impl.get();
  impl->setup = std::move(m_setup);
  impl->window_event = std::move(m_window_event);
  impl->dispatcher = std::move(m_dispatcher);
  impl->automation = m_automation;

  const WindowConfig* main = impl->context.window("main");
  if (main == nullptr || !main->create_at_start) {
    return fail("the application context has no window \"main\" to create");
  }
  if (auto created = impl->create_main_window(); !created) return fail(std::move(created.error()));

  Application app(std::move(impl));
  if (app.m_impl->setup) {
    if (auto done = app.m_impl->setup(app.handle()); !done) return fail(std::move(done.error()));
  }
  return app;
}

// --- Application -------------------------------------------------------------------------------

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

AppHandle Application::handle() const { return m_impl->handle(); }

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

void on_delivered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // A page that went away meanwhile loses these events; a handler that throws, only its own.
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
}

// Each handler gets a copy of its own; one that throws loses this one event only.
constexpr const char* deliver_script =
    "const bridge = window.__LRK_BRIDGE__;"
    "for (const [ids, payload] of JSON.parse(batch)) {"
    "  for (const id of ids) {"
    "    if (!bridge || typeof bridge.deliver !== 'function') return;"
    "    try { bridge.deliver(id, JSON.parse(payload)); } catch (error) {}"
    "  }"
    "}";

}  // namespace

void Application::Impl::deliver_events(const std::vector<detail::PostedEvent>& events) {
  if (view == nullptr || window_gone) return;
  // [[handler ids], payload text] for each event with subscribers, in order. Payloads travel as
  // strings and are parsed by JSON.parse on the page, so they can never be run as script
  // whatever they hold.
  json::Writer batch = json::Writer::array();
  for (const auto& event : events) {
    const auto it = listeners.find(event.name);
    if (it == listeners.end() || it->second.empty()) continue;
    batch.push_back(
        json::Writer::array({json::Writer(it->second), lossy_utf8(event.payload_json)}));
  }
  if (batch.empty()) return;
  const std::string text = batch.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "batch", "s", text.c_str());
  webkit_web_view_call_async_javascript_function(view, deliver_script, -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, on_delivered, nullptr);
}

}  // namespace lrk::window
