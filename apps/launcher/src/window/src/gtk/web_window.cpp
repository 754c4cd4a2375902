// Window "main" over GTK 3 and WebKitGTK: the frameless window with its edges, the web view with
// its settings and policies, the page scheme that serves the embedded files, and the bridge.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "application_impl.hpp"

namespace lrk::window {

namespace {

using Impl = Application::Impl;

// Width of the band along the frameless window's edges that resizes it, and of the corner zones.
constexpr double edge_band = 5;
// The corner zone is tested only for points already inside the 5 pixel band, so it stretches a
// corner along the edge, not into the page. At (10, 3) the pointer is in the band and within 14 of
// both sides, which gives the top left corner; (20, 3) gives the top edge, and (10, 10) belongs to
// the page.
constexpr double corner_zone = 14;

// 128 random bits as hexadecimal text.
std::string random_key() {
  // Each of the four draws gives 32 bits padded to eight digits, so 0xab becomes 000000ab and the
  // key is 32 characters long whatever the values. Hexadecimal digits cannot end the quoted script
  // literal the key is placed in, nor contain the newline that on_script_message expects right
  // after it.
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", device());
  return key;
}

// --- The page scheme --------------------------------------------------------------------------

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  // WebKit copies the error it is given, so the one made here is still ours to free.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Each path through here finishes the request exactly once, with an error or with a response; a
// request left unfinished would keep the page waiting for it. The data pointer is the Impl given
// when the scheme was registered.
void serve_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Only the one origin exists; any other host under the scheme is refused.
  if (!is_own_page(webkit_uri_scheme_request_get_uri(request))) {
    finish_with_error(request, "unknown page origin");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served =
      serve_file(impl->context.assets, path != nullptr ? path : "", impl->context.config.csp);
  if (!served) {
    finish_with_error(request, served.error());
    return;
  }
  // WebKit may read the stream after this function has returned, so the body moves to the heap and
  // the GBytes takes charge of it. Its free function deletes the vector when the last reference to
  // the bytes is dropped, which avoids a second copy of the file.
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string content_type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (served->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->content_security_policy->c_str());
  }
  // Takes the headers.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references. The response holds the stream and the stream holds the
  // bytes, so the body lives until WebKit is done with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Navigation and other page requests -------------------------------------------------------

// Navigation stays inside the embedded pages: links to other addresses, files dropped on the
// view (which would open them as pages) and new windows are all refused, and nothing is ever
// downloaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Returning TRUE tells WebKit that the decision has been made here. Each branch therefore has to
  // call use or ignore before it returns, and the lines after the switch refuse any decision type
  // it does not name.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_own_page(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // A type the view cannot display has no use as a page, so it is ignored here instead of
      // being turned into a download.
      if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning no view is how WebKit is told that a window asked for by a script is not to be opened.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// This is connected to the web context and not to a view, so it also covers the view that an
// automation session brings in later.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// Geolocation, notifications, camera, clipboard and the like: the pages ask for none of them.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Only development builds offer the menu, whose point is the inspector.
  return LRK_WINDOW_DEVTOOLS ? FALSE : TRUE;
}

// Commit is the moment when the new document replaces the old one. During the earlier load events
// the old page is still shown and its subscriptions still count.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts without subscriptions; the old page's ids mean nothing to it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->forget_page();
}

// The subscriptions go first, since the page that made them has ended with its process. The
// counter is not set back by a reload that succeeds: after three reloads, a fourth crash leaves
// the view as it is.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->forget_page();
  std::fprintf(stderr, "Larkspur: the page process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  // Reload a few times at most, so that a page that always crashes does not spin.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && impl->reloads_after_crash < 3) {
    ++impl->reloads_after_crash;
    webkit_web_view_reload(view);
  }
}

// TRUE tells WebKit that the reply is taken care of, even if the answer comes later. That works
// because on_script_message takes its own reference to the reply and keeps it until finish_reply.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Impl*>(data)->on_script_message(message, reply);
  return TRUE;
}

// --- Window -----------------------------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The hook is told and cannot hold the window: it closes, and the application with it.
  static_cast<Impl*>(data)->notify_window(WindowEvent::CloseRequested);
  // FALSE lets GTK go on with its default action, which destroys the window and so leads to
  // on_destroy.
  return FALSE;
}

// The state is cleared before the hook is told, so code run from the hook already finds
// window_exists() false and its events are dropped. The flag window_gone also keeps the destructor
// from destroying the window again. The exit code 0 counts only if none was requested before,
// because request_exit keeps the first one.
void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->window_gone = true;
  impl->window = nullptr;
  impl->view = nullptr;
  impl->shared->main_focused.store(false, std::memory_order_release);
  impl->notify_window(WindowEvent::Destroyed);
  impl->request_exit(0);
}

void on_active_changed(GObject* object, GParamSpec*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(object)) != FALSE;
  // The exchange stores the new state and returns the old one in a single step, so the hook hears
  // only real changes and a repeated notification with the same value is silent.
  if (impl->shared->main_focused.exchange(active, std::memory_order_acq_rel) != active) {
    impl->notify_window(active ? WindowEvent::Focused : WindowEvent::Unfocused);
  }
}

// Gives the edge or corner under a point in view coordinates, or nothing where a resize must not
// start: a fixed-size, maximized, fullscreen or tiled window, or a point inside the page. It is
// called from pointer events on the view, when the GDK window whose state it reads exists.
std::optional<GdkWindowEdge> edge_at(const Impl& impl, double x, double y) {
  if (impl.config == nullptr || !impl.config->resizable) return std::nullopt;
  if (gtk_window_is_maximized(impl.window)) return std::nullopt;
  const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(impl.window)));
  if ((state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0) return std::nullopt;
  const double width = gtk_widget_get_allocated_width(GTK_WIDGET(impl.view));
  const double height = gtk_widget_get_allocated_height(GTK_WIDGET(impl.view));
  // The band is 5 pixels deep on all four sides. In a view 800 wide, x from 5 up to but not
  // including 795 is page area, and 795 is already in the band.
  if (x >= edge_band && y >= edge_band && x < width - edge_band && y < height - edge_band) {
    return std::nullopt;
  }
  const bool left = x < corner_zone;
  const bool right = x >= width - corner_zone;
  const bool top = y < corner_zone;
  const bool bottom = y >= height - corner_zone;
  // Corners are tested before sides, because a corner point also lies in the band of at least one
  // side. In an 800 by 600 view, (790, 2) has x at or beyond 786 and y below 14, so it is the top
  // right corner; (400, 2) falls through to the top edge.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (y < edge_band) return GDK_WINDOW_EDGE_NORTH;
  if (y >= height - edge_band) return GDK_WINDOW_EDGE_SOUTH;
  if (x < edge_band) return GDK_WINDOW_EDGE_WEST;
  // The point is known to be in the band and the other three sides are ruled out, so only the
  // right one is left.
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// The frameless window has no border of its own, so a thin band along the view's edges resizes
// it. While the pointer is in the band the page does not see it move, so the page cannot set its
// own cursor over the resize cursor.
gboolean on_view_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const auto edge = edge_at(*impl, event->x, event->y);
  GdkWindow* target = gtk_widget_get_window(widget);
  if (!edge) {
    // The cursor is reset once, on the way out of the band. Doing so at each motion would keep
    // overriding the cursor that the page sets for itself.
    if (impl->hovering_edge) {
      impl->hovering_edge = false;
      gdk_window_set_cursor(target, nullptr);
    }
    return FALSE;
  }
  // The value of hover_edge means something only while hovering_edge is set, so both are checked.
  // A new cursor is made on entering the band or on passing from one edge to another, not for each
  // motion within it.
  if (!impl->hovering_edge || impl->hover_edge != *edge) {
    impl->hovering_edge = true;
    impl->hover_edge = *edge;
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
    gdk_window_set_cursor(target, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
  }
  // TRUE stops the event here, before the web view handles it.
  return TRUE;
}

gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // GTK reports a double click as ordinary presses plus an extra event of another type. Skipping
  // that one keeps it from starting a second resize.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // The press is stored before the edge test because a move drag starts from presses on the page
  // itself, which leave this function with FALSE and go on to the view.
  if (event->button == GDK_BUTTON_PRIMARY) {
    impl->last_press = PointerPress{event->button, event->x_root, event->y_root, event->time};
  }
  const auto edge = edge_at(*impl, event->x, event->y);
  if (!edge || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The window manager carries out the drag, so it needs screen coordinates and the time of the
  // press, not positions within the view.
  gtk_window_begin_resize_drag(impl->window, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(std::lround(event->x_root)),
                               static_cast<gint>(std::lround(event->y_root)), event->time);
  return TRUE;
}

// g_bytes_new copies the pixels, so the pixbuf does not depend on the icon afterwards. Rows must
// be packed without padding, as decode_icon makes them: 32 pixels of four bytes give a row of 128.
// The caller owns the result.
GdkPixbuf* icon_pixbuf(const Icon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

#if LRK_AUTOMATION
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Impl*>(data)->take_automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // The name a WebDriver client asks for as its browserName.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

void on_automation_view_close(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Closing takes the same way as a close by the user, through on_delete and on_destroy, so the
  // hook is told and the loop ends. The check covers a window that is already gone.
  if (impl->window != nullptr) gtk_window_close(impl->window);
}
#endif

}  // namespace

// The order matters: the context with its page scheme and the content manager with its bridge must
// exist before make_view, which builds the view on both, and the first load comes after all of
// them. Both config and automation must be set beforehand, as Builder::build does. After a failure
// the destructor releases whatever was made so far.
Status Application::Impl::create_main_window() {
  const WindowConfig& cfg = *config;

  web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, std::string(page_scheme).c_str(),
                                         serve_page_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lrk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lrk");
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);

  // The bridge exists only in the top frame of the embedded pages, from the first script on.
  content = webkit_user_content_manager_new();
  const std::string own_pages = fmt::format("{}/*", page_origin);
  const char* allow_list[] = {own_pages.c_str(), nullptr};
  call_key = random_key();
  std::string source(bridge_script());
  const std::string_view placeholder = "'CALL_KEY'";
  const auto at = source.find(placeholder);
  // Without its key the bridge would load, but each of its calls would be refused as unkeyed, so
  // startup fails here instead. The placeholder includes its quotes, and the replacement puts them
  // back around the key.
  if (at == std::string::npos) return fail("the page bridge has no place for its key");
  source.replace(at, placeholder.size(), fmt::format("'{}'", call_key));
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "lrk",
                                                                              nullptr)) {
    return fail("the page bridge could not be registered");
  }
  g_signal_connect(content, "script-message-with-reply-received::lrk",
                   G_CALLBACK(on_bridge_message), this);

  view = make_view(false);
#if LRK_AUTOMATION
  // The ordinary view is made in this case too and stays until a session asks for its own, when
  // take_automation_view swaps it out.
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif

  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, cfg.title.c_str());
  gtk_window_set_default_size(window, cfg.width, cfg.height);
  GdkGeometry limits{};
  int hints = GDK_HINT_MIN_SIZE;
  limits.min_width = cfg.min_width;
  limits.min_height = cfg.min_height;
  // One hint covers both maximum dimensions. With only a width given, the height would stay 0 in
  // the zeroed limits, so a single maximum is left out altogether.
  if (cfg.max_width && cfg.max_height) {
    limits.max_width = *cfg.max_width;
    limits.max_height = *cfg.max_height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
  if (cfg.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, cfg.resizable);
  gtk_window_set_deletable(window, cfg.closable);
  gtk_window_set_decorated(window, cfg.decorations);
  gtk_window_set_keep_above(window, cfg.always_on_top);
  gtk_window_set_keep_below(window, cfg.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, cfg.skip_taskbar);
  gtk_window_set_accept_focus(window, cfg.focusable);
  gtk_window_set_focus_on_map(window, cfg.focus);
  if (cfg.visible_on_all_workspaces) gtk_window_stick(window);
  if (context.default_window_icon) {
    GdkPixbuf* icon = icon_pixbuf(*context.default_window_icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  // The window's own background shows until the page paints, in the page's colour.
  css = gtk_css_provider_new();
  // CSS takes the colours as 0 to 255 but the alpha as 0 to 1, so only the alpha is divided: 51
  // becomes 0.2.
  const std::string rule =
      fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", cfg.background.red,
                  cfg.background.green, cfg.background.blue, cfg.background.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  // The provider is added to this window's style context alone, so the rule does not reach other
  // windows such as a file chooser.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // The container takes the view's floating reference, so the window owns the view and destroying
  // the window ends both. That is why on_destroy clears both pointers.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), this);

  if (cfg.maximized) gtk_window_maximize(window);
  if (cfg.fullscreen) gtk_window_fullscreen(window);
  webkit_web_view_load_uri(view, fmt::format("{}/{}", page_origin, cfg.url).c_str());
  if (cfg.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (cfg.focus) gtk_window_present(window);
  }
  return {};
}

// The views share one web context and one content manager, so a second view gets the same page
// scheme, bridge and key as the first. The result carries a floating reference, and the caller
// must put it in a container that takes it over.
WebKitWebView* Application::Impl::make_view(bool controlled_by_automation) {
  const WindowConfig& cfg = *config;
  const bool devtools = this->devtools();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", devtools, "enable-write-console-messages-to-stdout", devtools,
      "javascript-can-access-clipboard", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // The context, the content manager and the automation flag can be set only while the view is
  // constructed, hence the call to g_object_new with all of them.
  WebKitWebView* made = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", controlled_by_automation, nullptr));
  g_object_unref(settings);

  const GdkRGBA background{cfg.background.red / 255.0, cfg.background.green / 255.0,
                           cfg.background.blue / 255.0, cfg.background.alpha / 255.0};
  webkit_web_view_set_background_color(made, &background);

  // All these handlers get this object as their data, even those that ignore it. That lets one
  // g_signal_handlers_disconnect_by_data call detach the whole view, as the destructor and
  // take_automation_view do.
  g_signal_connect(made, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(made, "create", G_CALLBACK(on_create), this);
  g_signal_connect(made, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(made, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(made, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(made, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(made, "motion-notify-event", G_CALLBACK(on_view_motion), this);
  g_signal_connect(made, "button-press-event", G_CALLBACK(on_view_button_press), this);
  return made;
}

#if LRK_AUTOMATION
WebKitWebView* Application::Impl::take_automation_view() {
  WebKitWebView* driven = make_view(true);
  // The session's view closes the window, and with it the program, when the session ends.
  g_signal_connect(driven, "close", G_CALLBACK(on_automation_view_close), this);
  if (view != nullptr) {
    // The handlers are detached before the removal, so nothing the old view signals while it goes
    // away can reach this object and be taken for the new view's.
    g_signal_handlers_disconnect_by_data(view, this);
    gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
  }
  forget_page();
  view = driven;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The window's show_all ran when the old view was its child, so the new one has to be shown by
  // itself.
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, fmt::format("{}/{}", page_origin, config->url).c_str());
  return view;
}
#endif

}  // namespace lrk::window
