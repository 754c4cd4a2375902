// Where window "main" first goes on its monitor, and which mouse button drags it: the decisions
// of the Win32 window that need no window to be made.
#pragma once

#include <cmath>

#include "win32_window.hpp"

namespace lrk::window {

// The virtual key of the primary mouse button. GetAsyncKeyState reads the physical buttons, and
// a player who swapped them (SM_SWAPBUTTON) presses the right one.
inline int primary_button_key(bool swapped) { return swapped ? VK_RBUTTON : VK_LBUTTON; }

// The first rectangle of a window of `width` x `height` logical pixels on a monitor of `dpi`
// (96 is 100 %; 0, unknown, counts as 96) whose work area is `work`: centred in the work area, or
// else with its top-left corner where the system `placed` it.
inline RECT first_placement(const RECT& work, const RECT& placed, UINT dpi, int width, int height,
                            bool centered) {
  const double factor = dpi > 0 ? dpi / 96.0 : 1.0;
  const auto pixels = [&](int logical) { return static_cast<LONG>(std::lround(logical * factor)); };
  const LONG w = pixels(width);
  const LONG h = pixels(height);
  LONG x = placed.left;
  LONG y = placed.top;
  if (centered) {
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  }
  return RECT{x, y, x + w, y + h};
}

}  // namespace lrk::window
