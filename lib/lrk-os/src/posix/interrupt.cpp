// Interrupt and termination requests on POSIX: SIGINT and SIGTERM are blocked and read from a
// signalfd by the watch's thread, which runs the caller's clean-up and then re-raises the signal
// with its default action; SIGPIPE is ignored on request.
#include "lrk/os/interrupt.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <utility>

namespace lrk::os {

namespace {

constexpr std::array<int, 2> watched_signals = {SIGINT, SIGTERM};

std::error_code last_error() { return {errno, std::system_category()}; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool is_ignored(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Ends the process the way the signal ends it by default, so that a shell sees the program
// interrupted rather than ended with some exit code.
[[noreturn]] void end_as_signal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t one;
  ::sigemptyset(&one);
  ::sigaddset(&one, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace

void ignore_broken_pipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void use_binary_standard_streams() {}

Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

struct InterruptWatch::Impl {
  sigset_t previous_mask{};
  bool mask_changed = false;
  int signal_fd = -1;
  std::array<int, 2> stop_pipe = {-1, -1};
  std::thread thread;

  ~Impl() {
    if (thread.joinable()) {
      const char byte = 0;
      while (::write(stop_pipe[1], &byte, 1) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    close_fd(signal_fd);
    close_fd(stop_pipe[0]);
    close_fd(stop_pipe[1]);
    // Requests that arrived after the thread stopped are delivered now, the default way.
    if (mask_changed) ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  }

  void run(const std::function<void()>& on_interrupt) const {
    std::array<pollfd, 2> watched = {{{signal_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}}};
    while (true) {
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // A request that comes with the stop is still honoured: it was made while watched.
      if ((watched[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(signal_fd, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
          try {
            on_interrupt();
          } catch (...) {
            // The program ends either way; a failed clean-up must not keep it alive.
          }
          end_as_signal(static_cast<int>(info.ssi_signo));
        }
      }
      if (watched[1].revents != 0) return;
    }
  }
};

InterruptWatch::InterruptWatch(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
InterruptWatch::InterruptWatch(InterruptWatch&&) noexcept = default;
InterruptWatch& InterruptWatch::operator=(InterruptWatch&&) noexcept = default;
InterruptWatch::~InterruptWatch() = default;

std::expected<InterruptWatch, std::error_code> InterruptWatch::start(
    std::function<void()> on_interrupt) {
  auto impl = std::make_unique<Impl>();
  sigset_t set;
  ::sigemptyset(&set);
  bool any = false;
  for (const int signal_number : watched_signals) {
    if (is_ignored(signal_number)) continue;
    ::sigaddset(&set, signal_number);
    any = true;
  }
  if (!any) return InterruptWatch(std::move(impl));

  if (::pipe2(impl->stop_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(last_error());
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, &impl->previous_mask); error != 0) {
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  impl->mask_changed = true;
  impl->signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (impl->signal_fd < 0) return std::unexpected(last_error());
  try {
    impl->thread = std::thread(
        [watch = impl.get(), callback = std::move(on_interrupt)] { watch->run(callback); });
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
  return InterruptWatch(std::move(impl));
}

}  // namespace lrk::os
