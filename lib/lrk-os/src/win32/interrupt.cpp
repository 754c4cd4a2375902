// Interrupt and termination requests on Windows: a console control handler, which the system
// already runs on a thread of its own, runs the caller's clean-up and then ends the program
// with the exit status an interrupted console program has. Windows has no broken-pipe signal:
// a write to a closed pipe already fails with an error. Binary standard streams through the C
// runtime's _setmode; UTF-8 output through the console's output code page.
#include "lrk/os/interrupt.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "win32.hpp"

namespace lrk::os {

namespace {

// The clean-up of the one running watch, read by the handler thread.
std::mutex watch_mutex;
std::function<void()>* watch_callback = nullptr;

// The console's output code page to put back, 0 when ours is the one it had: the handler ends
// the program without the destructors that would otherwise put it back.
std::atomic<UINT> console_code_page_to_restore{0};

void restore_console_code_page() {
  const UINT previous = console_code_page_to_restore.exchange(0);
  if (previous == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::SetConsoleOutputCP(previous);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  {
    std::lock_guard lock(watch_mutex);
    if (watch_callback == nullptr) return FALSE;
    try {
      (*watch_callback)();
    } catch (...) {
      // The program ends either way; a failed clean-up must not keep it alive.
    }
  }
  // The console is the shell's: it would go on showing the shell's text in UTF-8.
  restore_console_code_page();
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void ignore_broken_pipe() {}

void use_binary_standard_streams() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

Utf8ConsoleOutput::Utf8ConsoleOutput() {
  // The code page belongs to the console, which the shell that started us shares: it is changed
  // only when one of the streams is a console, and put back at the end.
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
      !::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    return;
  }
  const UINT previous = ::GetConsoleOutputCP();
  if (previous == 0 || previous == CP_UTF8) return;
  if (::SetConsoleOutputCP(CP_UTF8)) {
    m_previous = previous;
    console_code_page_to_restore = previous;
  }
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
  if (m_previous != 0) restore_console_code_page();
}

struct InterruptWatch::Impl {
  std::function<void()> callback;
  bool installed = false;

  ~Impl() {
    if (!installed) return;
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(watch_mutex);
    watch_callback = nullptr;
  }
};

InterruptWatch::InterruptWatch(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
InterruptWatch::InterruptWatch(InterruptWatch&&) noexcept = default;
InterruptWatch& InterruptWatch::operator=(InterruptWatch&&) noexcept = default;
InterruptWatch::~InterruptWatch() = default;

std::expected<InterruptWatch, std::error_code> InterruptWatch::start(
    std::function<void()> on_interrupt) {
  auto impl = std::make_unique<Impl>();
  impl->callback = std::move(on_interrupt);
  {
    std::lock_guard lock(watch_mutex);
    watch_callback = &impl->callback;
  }
  // A program started with Ctrl-C ignored never sees CTRL_C_EVENT in its handlers, so an
  // ignored request stays ignored without a check of our own.
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    const auto error = win32::last_error();
    std::lock_guard lock(watch_mutex);
    watch_callback = nullptr;
    return std::unexpected(error);
  }
  impl->installed = true;
  return InterruptWatch(std::move(impl));
}

}  // namespace lrk::os
