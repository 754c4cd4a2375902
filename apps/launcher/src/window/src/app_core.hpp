// What the application holds on the main thread on every system: the context, the hooks, the
// exit request and the page side of window "main". Each system's Application::Impl derives from
// it and adds its toolkit half.
#pragma once

#include <filesystem>
#include <optional>

#include "app_shared.hpp"
#include "lrk/window/application.hpp"
#include "page_calls.hpp"

#ifndef LRK_WINDOW_DEVTOOLS
#define LRK_WINDOW_DEVTOOLS 0
#endif

namespace lrk::window {

std::string_view bridge_script();  // generated from bridge.js

namespace detail {

struct ApplicationCore : Host, PageCalls {
  AppContext context;
  std::shared_ptr<AppShared> shared;
  SetupHook setup;
  WindowEventHook window_event;
  Dispatcher dispatcher;
  const WindowConfig* config = nullptr;   // of window "main"
  std::filesystem::path web_data_folder;  // empty: the web view's own default

  std::optional<int> exit_code;
  bool loop_running = false;
  bool window_gone = false;

  AppHandle handle() const { return AppHandle(shared); }
  // Tells the window-event hook; a failure there is reported and goes no further, so that it
  // never unwinds through the toolkit's own code.
  void notify_window(WindowEvent event);
  // Whether the developer tools are on for this window.
  bool devtools() const { return config->devtools.value_or(LRK_WINDOW_DEVTOOLS != 0); }

  // PageCalls
  AppHandle page_app() const override { return handle(); }
  const PermissionTables& page_permissions() const override { return context.permissions; }
  const Dispatcher& page_dispatcher() const override { return dispatcher; }
  bool may_maximize() const override {
    return config != nullptr && config->resizable && config->maximizable;
  }
};

}  // namespace detail
}  // namespace lrk::window
