// The application's state on the main thread on Windows: window "main" (a Win32 top-level
// window) with its WebView2 view, the pending replies of page calls and the exit request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core.hpp"
#include "lrk/os/dynamic_library.hpp"
#include "lrk/window/application.hpp"
#include "own_page.hpp"
#include "webview2.hpp"
#include "win32_window.hpp"

namespace lrk::window {

struct Application::Impl final : detail::ApplicationCore {
  HWND window = nullptr;
  HBRUSH background = nullptr;
  HICON icon = nullptr;
  bool com_started = false;

  std::optional<os::DynamicLibrary> loader;  // WebView2Loader.dll, kept while the view lives
  win32::ComRef<wv2::ICoreWebView2Environment> environment;
  win32::ComRef<wv2::ICoreWebView2Controller> controller;
  win32::ComRef<wv2::ICoreWebView2> view;

  // Replies of page calls not answered yet: the page's own id for the call, and the document
  // that sent it (a later document never gets the answers of an earlier one).
  struct PendingReply {
    std::string page_id;
    std::uint64_t document = 0;
  };
  std::map<std::uint64_t, PendingReply> replies;
  std::uint64_t next_reply = 1;
  std::uint64_t document = 0;
  // Times the view was reloaded or made anew after one of its processes failed.
  int recoveries = 0;

  ~Impl() override;

  // detail::Host
  void deliver_events(const std::vector<detail::PostedEvent>& events) override;
  void request_exit(int code) override;
  void finish_reply(std::uint64_t id, bool ok, const std::string& payload) override;

  // The web view (web_view.cpp): the environment first, then, once window "main" exists, its
  // view with the pages, the bridge and the policies. Failures are the texts for the player.
  [[nodiscard]] Status create_environment();
  [[nodiscard]] Status create_view();
  void on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void serve_request(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  // Replaces a view whose browser process ended with a new environment and view.
  void recreate_view();
  // Posts a message to the page now shown, when it is one of the embedded pages.
  void post_to_page(const std::string& text);

  // Window "main" (window.cpp).
  [[nodiscard]] Status create_main_window();
  LRESULT window_message(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_view();
  double scale() const;

  // detail::PageCalls (window.cpp; the dialog in dialog.cpp)
  bool window_exists() const override { return window != nullptr; }
  void minimize_window() override;
  void maximize_or_restore() override;
  void close_window() override;
  void start_dragging() override;
  bool window_maximized() const override;
  bool window_focused() const override;
  void open_dialog(Call& call) override;
};

// Posted to window "main" when its view must be made anew.
inline constexpr UINT recreate_view_message = WM_APP + 3;

namespace detail {
// Wakes the main thread's message loop through its hidden window: a window message, unlike a
// thread message, is not lost while a modal loop runs.
void wake_main_loop();
// The main thread's hidden window that runs the main queue's turns; made once per process, on
// the thread that builds the first application.
void make_main_queue_window();
}  // namespace detail

// The message shown to the player when the window cannot open, and the same text as the failure.
Status fail_with_message_box(std::string text);

}  // namespace lrk::window
