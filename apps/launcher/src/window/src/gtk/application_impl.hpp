// The application's state on the main thread: window "main" with its web view, the pending
// replies of page calls, the event subscriptions of the current page and the exit request.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core.hpp"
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

struct Application::Impl final : detail::ApplicationCore {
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

  std::vector<detail::PendingDialog*> dialogs;

  std::optional<PointerPress> last_press;
  GdkWindowEdge hover_edge{};
  bool hovering_edge = false;
  int reloads_after_crash = 0;

  bool automation = false;

  // Events: at most two batches are on their way to the page; the events posted meanwhile wait
  // here and go together in the next, so that a flood costs a few script calls, each batch as
  // large as the page's pace allows, and the page never holds a backlog of batches.
  std::deque<detail::PostedEvent> waiting_events;
  int deliveries = 0;
  // What the completion of a delivery finds this object through; reset when it goes.
  std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);
  // Sends the next batch of waiting events, unless two are on their way.
  void deliver_waiting();

  // The key the bridge of the top frame opens each call with: random for each run.
  std::string call_key;

  ~Impl() override;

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

  // Page calls (bridge.cpp).
  void on_script_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void finish_reply(std::uint64_t id, bool ok, const std::string& payload) override;

  // detail::PageCalls (window_controls.cpp; the dialog in dialog.cpp)
  bool window_exists() const override { return window != nullptr; }
  void minimize_window() override;
  void maximize_or_restore() override;
  void close_window() override;
  void start_dragging() override;
  bool window_maximized() const override;
  bool window_focused() const override;
  void open_dialog(Call& call) override;
  void close_dialogs();
};

}  // namespace lrk::window
