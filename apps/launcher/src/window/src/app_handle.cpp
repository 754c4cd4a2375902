// The application handle, the builder's settings and what building does alike on every system.
#include <cstdio>
#include <exception>

#include "app_core.hpp"

namespace lrk::window {

// --- AppHandle ---------------------------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<detail::AppShared> shared) : m_shared(std::move(shared)) {}

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  if (!m_shared) return;
  // The task captures the bare host pointer, not this handle, so the handle may be gone by the
  // time it runs. The callback takes a vector because one delivery can carry several events.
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
  // Only "main" has a tracked focus flag, so any other label reads as unfocused.
  return m_shared && label == "main" && m_shared->main_focused.load(std::memory_order_acquire);
}

std::shared_ptr<void> AppHandle::find_state(std::type_index type) const {
  if (!m_shared) return nullptr;
  // The match is on the exact type given to manage<T>(): a state registered as a derived class is
  // not found under its base.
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
  // Without automation support compiled in, automation(true) still stores false.
  m_automation = enabled && LRK_AUTOMATION != 0;
  return *this;
}

Builder& Builder::web_data_folder(std::filesystem::path folder) {
  m_web_data_folder = std::move(folder);
  return *this;
}

Status Builder::hand_over(detail::ApplicationCore& core, AppContext context) {
  core.context = std::move(context);
  core.web_data_folder = std::move(m_web_data_folder);
  core.shared = std::make_shared<detail::AppShared>();
  // The states and hooks are moved out, so the builder is spent after this call, even when the
  // check below fails.
  core.shared->states = std::move(m_states);
  // A bare pointer: core must keep its address from here on. Moving an Application is fine, since
  // only its unique_ptr moves.
  core.shared->host = &core;
  core.setup = std::move(m_setup);
  core.window_event = std::move(m_window_event);
  core.dispatcher = std::move(m_dispatcher);
  // Points into core.context.windows, so it must follow the context's move above, and that list
  // must not change afterwards.
  core.config = core.context.window("main");
  if (core.config == nullptr || !core.config->create_at_start) {
    return fail("the application context has no window \"main\" to create");
  }
  return {};
}

Result<Application> Builder::finish(Application app, const detail::ApplicationCore& core) {
  if (core.setup) {
    // On failure the by-value app is destroyed on return, and the window goes with it.
    if (auto done = core.setup(app.handle()); !done) return fail(std::move(done.error()));
  }
  return app;
}

void detail::ApplicationCore::notify_window(WindowEvent event) {
  if (!window_event) return;
  try {
    window_event(handle(), "main", event);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Larkspur: the window-event hook failed: %s\n", error.what());
  }
}

}  // namespace lrk::window
