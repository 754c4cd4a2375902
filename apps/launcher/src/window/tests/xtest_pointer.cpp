// Real pointer input for the probe, through the X server's test extension. Kept apart because the
// X11 headers define macros (Status, None, Bool) that clash with the program's own names.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

void fake_pointer_motion(GdkDisplay* display, int root_x, int root_y) {
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  XTestFakeMotionEvent(x_display, -1, root_x, root_y, CurrentTime);
  XFlush(x_display);
}

void fake_primary_button(GdkDisplay* display, bool down) {
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  XTestFakeButtonEvent(x_display, 1, down ? True : False, CurrentTime);
  XFlush(x_display);
}
