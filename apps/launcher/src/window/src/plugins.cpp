// The framework commands that the pages send: event subscriptions and the window buttons and
// drag regions (the file dialog is in dialog.cpp). Every other admitted framework command is
// refused with a clear text: nothing in the pages sends it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "application_impl.hpp"

namespace lrk::window {

namespace {

using Impl = Application::Impl;

// A page can hold this many subscriptions; ours holds five.
constexpr std::size_t max_listeners = 1024;

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<std::string> event_name(const Call& call) {
  auto event = call.text("event");
  if (!event) return event;
  if (!is_valid_event_name(*event)) {
    return fail(fmt::format(
        "invalid args `event` for command `{}`: Event name must include only alphanumeric "
        "characters, `-`, `/`, `:` and `_`",
        call.command_for_errors()));
  }
  return event;
}

Result<std::string> listen(Impl& impl, const Call& call) {
  auto event = event_name(call);
  if (!event) return fail(std::move(event.error()));
  auto handler = call.u32("handler");
  if (!handler) return fail(std::move(handler.error()));
  auto& ids = impl.listeners[*event];
  if (std::ranges::find(ids, *handler) == ids.end()) {
    if (impl.listener_count >= max_listeners) {
      return fail(fmt::format("This page already holds {} event subscriptions", max_listeners));
    }
    ids.push_back(*handler);
    ++impl.listener_count;
  }
  return fmt::format("{}", *handler);
}

Result<std::string> unlisten(Impl& impl, const Call& call) {
  auto event = event_name(call);
  if (!event) return fail(std::move(event.error()));
  auto handler = call.u32("handler");
  if (!handler) return fail(std::move(handler.error()));
  if (const auto it = impl.listeners.find(*event); it != impl.listeners.end()) {
    if (std::erase(it->second, *handler) > 0) --impl.listener_count;
  }
  return std::string("null");
}

// The window a window command names: its `label` argument when given, else the caller's.
Status check_window_label(const Call& call) {
  auto label = call.optional_text("label");
  if (!label) return fail(std::move(label.error()));
  if (label->has_value() && **label != call.window_label()) {
    return fail(fmt::format("window not found: {}", **label));
  }
  return {};
}

void toggle_maximize(Impl& impl) {
  if (impl.config == nullptr || !impl.config->resizable || !impl.config->maximizable) return;
  if (gtk_window_is_maximized(impl.window)) {
    gtk_window_unmaximize(impl.window);
  } else {
    gtk_window_maximize(impl.window);
  }
}

// The drag-region script asks when the primary button goes down on a drag region. The request
// arrives a moment later; when the button is already up (a plain click) no drag starts, since a
// drag without a held button would keep the pointer grabbed.
void start_dragging(Impl& impl) {
  if (!impl.last_press) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(impl.window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  double x = 0;
  double y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(gdk_get_default_root_window(), pointer, &x, &y, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return;
  gtk_window_begin_move_drag(impl.window, static_cast<gint>(impl.last_press->button),
                             static_cast<gint>(std::lround(x)), static_cast<gint>(std::lround(y)),
                             impl.last_press->time);
}

Result<std::string> window_command(Impl& impl, std::string_view command, const Call& call) {
  if (impl.window == nullptr) return fail("window not found: main");
  if (command == "minimize" || command == "toggle_maximize" || command == "close") {
    if (auto label = check_window_label(call); !label) return fail(std::move(label.error()));
    if (command == "minimize") {
      gtk_window_iconify(impl.window);
    } else if (command == "toggle_maximize") {
      toggle_maximize(impl);
    } else {
      // Like the window manager's close: the window-event hook hears the close request.
      gtk_window_close(impl.window);
    }
    return std::string("null");
  }
  if (command == "internal_toggle_maximize") {
    toggle_maximize(impl);
    return std::string("null");
  }
  if (command == "start_dragging") {
    start_dragging(impl);
    return std::string("null");
  }
  if (command == "is_maximized") {
    return std::string(gtk_window_is_maximized(impl.window) ? "true" : "false");
  }
  if (command == "is_focused") {
    return std::string(gtk_window_is_active(impl.window) ? "true" : "false");
  }
  return fail(fmt::format("Command {} is not supported by the launcher window", call.name()));
}

}  // namespace

void Application::Impl::run_plugin_command(Call& call) {
  const std::string_view name = call.name();
  const auto bar = name.find('|');
  const std::string_view plugin =
      bar == std::string_view::npos ? name.substr(7) : name.substr(7, bar - 7);
  const std::string_view command =
      bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);

  if (plugin == "event" && command == "listen") {
    call.answer(listen(*this, call));
  } else if (plugin == "event" && command == "unlisten") {
    call.answer(unlisten(*this, call));
  } else if (plugin == "window") {
    call.answer(window_command(*this, command, call));
  } else if (plugin == "dialog" && command == "open") {
    open_dialog(call);
  } else {
    call.reject(fmt::format("Command {} is not supported by the launcher window", name));
  }
}

}  // namespace lrk::window
