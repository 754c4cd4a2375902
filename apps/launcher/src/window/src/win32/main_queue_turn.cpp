// The main queue's wake-up on Windows: a message posted to a hidden window of the main thread.
// A window message, unlike a thread message, is also delivered while a modal loop runs (a
// dialog, or the system moving the window), so posted tasks keep running then.
#include "application_impl.hpp"
#include "main_queue.hpp"

namespace lrk::window::detail {

namespace {

constexpr UINT run_queue_message = WM_APP + 1;
HWND queue_window = nullptr;

LRESULT CALLBACK queue_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_queue_message) {
    std::unique_ptr<std::shared_ptr<MainQueue>> queue(
        reinterpret_cast<std::shared_ptr<MainQueue>*>(lparam));
    (*queue)->run_pending();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void make_main_queue_window() {
  if (queue_window != nullptr) return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = queue_window_proc;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"LarkspurMainQueue";
  ::RegisterClassExW(&type);
  queue_window = ::CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   type.hInstance, nullptr);
}

void wake_main_loop() {
  if (queue_window != nullptr) ::PostMessageW(queue_window, WM_NULL, 0, 0);
}

void MainQueue::schedule_turn() {
  auto* queue = new std::shared_ptr<MainQueue>(shared_from_this());
  if (queue_window == nullptr ||
      !::PostMessageW(queue_window, run_queue_message, 0, reinterpret_cast<LPARAM>(queue))) {
    // Without the window nothing would ever run these tasks: the application is gone.
    delete queue;
  }
}

}  // namespace lrk::window::detail
