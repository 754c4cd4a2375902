// The window buttons and drag regions of window "main" on GTK (the file dialog is in dialog.cpp).
#include <cmath>

#include "application_impl.hpp"

namespace lrk::window {

void Application::Impl::minimize_window() { gtk_window_iconify(window); }

void Application::Impl::maximize_or_restore() {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// Like the window manager's close: the window-event hook hears the close request.
void Application::Impl::close_window() { gtk_window_close(window); }

bool Application::Impl::window_maximized() const { return gtk_window_is_maximized(window); }

bool Application::Impl::window_focused() const { return gtk_window_is_active(window); }

// The drag-region script asks when the primary button goes down on a drag region. The request
// arrives a moment later; when the button is already up (a plain click) no drag starts, since a
// drag without a held button would keep the pointer grabbed.
void Application::Impl::start_dragging() {
  if (!last_press) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  double x = 0;
  double y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(gdk_get_default_root_window(), pointer, &x, &y, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return;
  gtk_window_begin_move_drag(window, static_cast<gint>(last_press->button),
                             static_cast<gint>(std::lround(x)), static_cast<gint>(std::lround(y)),
                             last_press->time);
}

}  // namespace lrk::window
