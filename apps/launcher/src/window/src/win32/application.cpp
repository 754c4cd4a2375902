// Building and running the application on Windows: COM, the web view's environment, window
// "main", the message loop, event delivery and the exit request.
#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "application_impl.hpp"

namespace lrk::window {

// --- Text at the seam ---------------------------------------------------------------------------

namespace win32 {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

namespace {

std::string convert(std::wstring_view text, DWORD flags) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(),
                        size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view text) { return convert(text, 0); }

bool to_utf8_exact(std::wstring_view text, std::string& out) {
  out = convert(text, WC_ERR_INVALID_CHARS);
  return text.empty() || !out.empty();
}

}  // namespace win32

Status fail_with_message_box(std::string text) {
  ::MessageBoxW(nullptr, win32::to_wide(text).c_str(), L"Larkspur",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return fail(std::move(text));
}

// --- Application -------------------------------------------------------------------------------

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

AppHandle Application::handle() const { return m_impl->handle(); }

Result<Application> Builder::build(AppContext context) {
  auto impl = std::make_unique<Application::Impl>();
  // The web view lives in a single-threaded apartment on this, the main, thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) {
    return fail(fmt::format("the window system could not be opened (COM error 0x{:08X})",
                            static_cast<unsigned long>(com)));
  }
  impl->com_started = true;
  if (auto handed = hand_over(*impl, std::move(context)); !handed)
    return fail(std::move(handed.error()));
  // The web view's runtime first: without it there is no window to show.
  if (auto ready = impl->create_environment(); !ready) return fail(std::move(ready.error()));
  detail::make_main_queue_window();
  if (auto created = impl->create_main_window(); !created) return fail(std::move(created.error()));
  if (auto shown = impl->create_view(); !shown) return fail(std::move(shown.error()));
  Application app(std::move(impl));
  const auto& core = *app.m_impl;
  return finish(std::move(app), core);
}

int Application::run() {
  Impl& impl = *m_impl;
  // Requests made before the loop (by the setup hook, or another thread) are waiting in the
  // queue; running them first lets an early exit request end the run at once.
  impl.shared->queue->run_pending();
  impl.loop_running = true;
  MSG message{};
  while (!impl.exit_code && !impl.window_gone && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  impl.loop_running = false;
  return impl.exit_code.value_or(0);
}

// --- Impl --------------------------------------------------------------------------------------

Application::Impl::~Impl() {
  // Nothing posted from now on reaches this object.
  if (shared) shared->queue->close();
  replies.clear();
  view.reset();
  if (controller) controller->Close();
  controller.reset();
  environment.reset();
  if (window != nullptr && !window_gone) {
    // The hooks are not told about a destruction that the program itself causes.
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window);
  }
  if (icon != nullptr) ::DestroyIcon(icon);
  if (background != nullptr) ::DeleteObject(background);
  loader.reset();
  if (com_started) ::CoUninitialize();
}

void Application::Impl::request_exit(int code) {
  if (exit_code) return;
  exit_code = code;
  // Wakes the loop so that it sees the request.
  if (loop_running) detail::wake_main_loop();
}

void Application::Impl::deliver_events(const std::vector<detail::PostedEvent>& events) {
  if (!view || window_gone) return;
  const auto batch = event_batch(events);
  if (!batch) return;
  // The batch is JSON text already; the page reads the message with JSON.parse.
  post_to_page("{\"events\":" + *batch + "}");
}

void Application::Impl::finish_reply(std::uint64_t id, bool ok, const std::string& payload) {
  const auto it = replies.find(id);
  if (it == replies.end()) return;
  const PendingReply pending = std::move(it->second);
  replies.erase(it);
  if (pending.document != document) return;
  post_to_page(fmt::format("{{\"id\":{},\"answer\":{}}}", pending.page_id,
                           detail::answer_envelope(ok, payload)));
}

}  // namespace lrk::window
