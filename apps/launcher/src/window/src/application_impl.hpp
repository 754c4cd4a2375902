// The application's state on the main thread: window "main" with its web view, the pending
// replies of page calls, the event subscriptions of the current page and the exit request.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_shared.hpp"
#include "lrk/window/application.hpp"
#include "own_page.hpp"

namespace lrk::window {

namespace detail {
struct PendingDialog;
}

// The last primary-button press on the page, which a move drag of the window starts from.
struct PointerPress {
  guint button = 0;
  double x_root = 0;
  double y_root = 0;
  guint32 time = 0;
};

struct Application::Impl final : detail::Host {
  AppContext context;
  std::shared_ptr<detail::AppShared> shared;
  SetupHook setup;
  WindowEventHook window_event;
  Dispatcher dispatcher;

  const WindowConfig* config = nullptr;  // of window "main"
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkCssProvider* css = nullptr;

  // Replies of page calls not answered yet, with the script context each came from.
  struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* script = nullptr;
  };
  std::map<std::uint64_t, PendingReply> replies;
  std::uint64_t next_reply = 1;

  // Subscriptions of the page now shown: event name -> handler ids in subscription order.
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> listeners;
  std::size_t listener_count = 0;

  std::vector<detail::PendingDialog*> dialogs;

  std::optional<PointerPress> last_press;
  GdkWindowEdge hover_edge{};
  bool hovering_edge = false;
  int reloads_after_crash = 0;

  bool automation = false;

  std::optional<int> exit_code;
  bool loop_running = false;
  bool window_gone = false;

  ~Impl() override;

  AppHandle handle() const { return AppHandle(shared); }

  // detail::Host
  void deliver_events(const std::vector<detail::PostedEvent>& events) override;
  void request_exit(int code) override;

  // Window "main" (web_window.cpp).
  [[nodiscard]] Status create_main_window();
  // A web view of the embedded pages with the window's settings, policy and bridge; a view for a
  // WebDriver session says so from its construction on.
  WebKitWebView* make_view(bool controlled_by_automation);
#if LRK_AUTOMATION
  // The view of a new WebDriver session takes the window's place and shows the first page.
  WebKitWebView* take_automation_view();
#endif
  void notify_window(WindowEvent event);

  // Page calls (bridge.cpp).
  void on_script_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void finish_reply(std::uint64_t id, bool ok, const std::string& payload);
  void forget_page();

  // Framework commands (plugins.cpp); the call is already admitted.
  void run_plugin_command(Call& call);
  void open_dialog(Call& call);  // dialog.cpp
  void close_dialogs();          // dialog.cpp
};

}  // namespace lrk::window
