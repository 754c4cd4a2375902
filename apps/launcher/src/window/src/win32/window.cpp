// Window "main" on Win32: a top-level window without the system's title bar and frame (the page
// draws its own title bar), with the system's resize border kept as a band around the view, the
// drop shadow, the minimum size, the background colour and the window buttons.
#include <dwmapi.h>
#include <windowsx.h>

#include <cmath>
#include <cstdio>

#include "application_impl.hpp"
#include "placement.hpp"

namespace lrk::window {

namespace {

using Impl = Application::Impl;

constexpr wchar_t window_class[] = L"LarkspurWindow";
constexpr UINT start_drag_message = WM_APP + 2;
// Width of the band along the window's edges that resizes it, in logical pixels; the view leaves
// it free so that the window itself sees the pointer there.
constexpr double edge_band = 5;

int scaled(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// The frame the system would draw around a maximised window, which sticks out of the monitor.
int maximized_frame(HWND window) {
  const UINT dpi = ::GetDpiForWindow(window);
  return ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
         ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* impl = static_cast<Impl*>(create->lpCreateParams);
    impl->window = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
  }
  auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return impl->window_message(message, wparam, lparam);
}

std::optional<LRESULT> edge_hit(const Impl& impl, LPARAM lparam) {
  if (impl.config == nullptr || !impl.config->resizable || ::IsZoomed(impl.window)) {
    return std::nullopt;
  }
  POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ::ScreenToClient(impl.window, &point);
  RECT client{};
  ::GetClientRect(impl.window, &client);
  const int band = scaled(edge_band, impl.scale());
  const bool left = point.x < band;
  const bool right = point.x >= client.right - band;
  const bool top = point.y < band;
  const bool bottom = point.y >= client.bottom - band;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return std::nullopt;
}

}  // namespace

double Application::Impl::scale() const {
  const UINT dpi = window != nullptr ? ::GetDpiForWindow(window) : 0;
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

void Application::Impl::fit_view() {
  if (!controller || window == nullptr) return;
  RECT bounds{};
  ::GetClientRect(window, &bounds);
  if (!::IsZoomed(window) && config->resizable) {
    const int band = scaled(edge_band, scale());
    ::InflateRect(&bounds, -band, -band);
  }
  controller->put_Bounds(bounds);
}

LRESULT Application::Impl::window_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      // No system frame: the client area is the whole window, except that a maximised window
      // keeps its frame outside the monitor's work area.
      if (wparam == TRUE) {
        if (::IsZoomed(window)) {
          auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          const int frame = maximized_frame(window);
          ::InflateRect(&sizes->rgrc[0], -frame, -frame);
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (auto edge = edge_hit(*this, lparam)) return *edge;
      return HTCLIENT;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const double factor = scale();
      limits->ptMinTrackSize = {scaled(config->min_width, factor),
                                scaled(config->min_height, factor)};
      if (config->max_width && config->max_height) {
        limits->ptMaxTrackSize = {scaled(*config->max_width, factor),
                                  scaled(*config->max_height, factor)};
      }
      return 0;
    }
    case WM_SIZE:
      fit_view();
      return 0;
    case WM_MOVE:
      if (controller) controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      if (shared->main_focused.exchange(active, std::memory_order_acq_rel) != active) {
        notify_window(active ? WindowEvent::Focused : WindowEvent::Unfocused);
      }
      if (active && controller) controller->MoveFocus(wv2::move_focus_programmatic);
      return 0;
    }
    case start_drag_message:
      // The button must still be down: a drag without it would follow the pointer until the next
      // click. The key state is the physical button's, so the primary one is asked for.
      if ((::GetAsyncKeyState(primary_button_key(::GetSystemMetrics(SM_SWAPBUTTON) != 0)) &
           0x8000) != 0) {
        ::ReleaseCapture();
        ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      }
      return 0;
    case recreate_view_message:
      recreate_view();
      return 0;
    case WM_CLOSE:
      // The hook is told and cannot hold the window: it closes, and the application with it.
      notify_window(WindowEvent::CloseRequested);
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      window_gone = true;
      shared->main_focused.store(false, std::memory_order_release);
      if (controller) controller->Close();
      view.reset();
      controller.reset();
      notify_window(WindowEvent::Destroyed);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window = nullptr;
      request_exit(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

namespace {

// The default window icon as a system icon; none when it cannot be made.
HICON make_icon(const Icon& image) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  HBITMAP mask = ::CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON made = ::CreateIconIndirect(&info);
  ::DeleteObject(mask);
  ::DeleteObject(color);
  return made;
}

}  // namespace

Status Application::Impl::create_main_window() {
  const WindowConfig& cfg = *config;
  // Sizes are logical pixels: the window follows each monitor's scale.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  background =
      ::CreateSolidBrush(RGB(cfg.background.red, cfg.background.green, cfg.background.blue));
  if (context.default_window_icon) icon = make_icon(*context.default_window_icon);
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  type.lpfnWndProc = window_proc;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = background;
  type.hIcon = icon;
  type.hIconSm = icon;
  type.lpszClassName = window_class;
  // A second application of the same process (the tests make several) finds the class there.
  ::UnregisterClassW(window_class, type.hInstance);
  if (::RegisterClassExW(&type) == 0) return fail("the launcher window could not be registered");

  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (cfg.resizable) style |= WS_THICKFRAME;
  if (cfg.minimizable) style |= WS_MINIMIZEBOX;
  if (cfg.maximizable && cfg.resizable) style |= WS_MAXIMIZEBOX;
  DWORD extended = 0;
  if (cfg.always_on_top) extended |= WS_EX_TOPMOST;
  if (cfg.skip_taskbar) extended |= WS_EX_TOOLWINDOW;

  // Placed where the system puts a new window (the monitor the player started it from), then
  // sized for that monitor's scale and centred in its work area: the system's own scale and the
  // primary monitor may be another monitor's.
  const std::wstring title = win32::to_wide(cfg.title);
  ::CreateWindowExW(extended, window_class, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                    scaled(cfg.width, 1.0), scaled(cfg.height, 1.0), nullptr, nullptr,
                    type.hInstance, this);
  if (window == nullptr) return fail("the launcher window could not be created");
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  RECT placed{};
  ::GetWindowRect(window, &placed);
  if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT first = first_placement(monitor.rcWork, placed, ::GetDpiForWindow(window), cfg.width,
                                       cfg.height, cfg.centered);
    ::SetWindowPos(window, nullptr, first.left, first.top, first.right - first.left,
                   first.bottom - first.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!cfg.closable) ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_GRAYED);
  // Without a frame the system draws no shadow; a one-pixel glass margin brings it back.
  if (cfg.shadow && !cfg.decorations) {
    const MARGINS margins{0, 0, 1, 0};
    ::DwmExtendFrameIntoClientArea(window, &margins);
  }
  // The frame change makes the system ask for the client area again, without its frame.
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (cfg.visible) {
    int show = cfg.focus ? SW_SHOW : SW_SHOWNOACTIVATE;
    if (cfg.maximized) show = SW_SHOWMAXIMIZED;
    ::ShowWindow(window, show);
    ::UpdateWindow(window);
  }
  return {};
}

// --- The window buttons --------------------------------------------------------------------------

void Application::Impl::minimize_window() { ::ShowWindow(window, SW_MINIMIZE); }

void Application::Impl::maximize_or_restore() {
  ::ShowWindow(window, ::IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
}

// Like the system's close: the window-event hook hears the close request.
void Application::Impl::close_window() { ::PostMessageW(window, WM_CLOSE, 0, 0); }

// The system's move loop runs until the button is released; it starts from a posted message so
// that the page call that asked for it is answered first.
void Application::Impl::start_dragging() { ::PostMessageW(window, start_drag_message, 0, 0); }

bool Application::Impl::window_maximized() const { return ::IsZoomed(window) != FALSE; }

bool Application::Impl::window_focused() const { return ::GetForegroundWindow() == window; }

}  // namespace lrk::window
