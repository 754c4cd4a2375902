// Waiting for a foreign process on POSIX: pidfd_open + poll, which also sees the end of a
// process that is not our child. Kernels without pidfd_open fall back to probing kill(id, 0).
#include "lrk/os/process_wait.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace lrk::os {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

ProcessWait wait_by_probing(pid_t pid, Clock::time_point deadline) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return ProcessWait::NotOpened;
  while (true) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return ProcessWait::Ended;
    if (Clock::now() >= deadline) return ProcessWait::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(remaining_ms(deadline), 50)));
  }
}

}  // namespace

ProcessWait wait_for_process_end(std::uint32_t id, std::chrono::milliseconds timeout) {
  // Ids 0 and above INT_MAX do not name one process: as a pid_t they would address a whole
  // process group in kill().
  if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) return ProcessWait::NotOpened;
  const auto pid = static_cast<pid_t>(id);
  const auto deadline = Clock::now() + timeout;
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0U);
  if (fd < 0) {
    if (errno != ENOSYS) return ProcessWait::NotOpened;
    return wait_by_probing(pid, deadline);
  }
  pollfd entry{static_cast<int>(fd), POLLIN, 0};
  ProcessWait outcome;
  while (true) {
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) {
      outcome = ProcessWait::Ended;
      break;
    }
    if (ready == 0) {
      outcome = ProcessWait::TimedOut;
      break;
    }
    if (errno != EINTR) {
      outcome = ProcessWait::Failed;
      break;
    }
  }
  ::close(static_cast<int>(fd));
  return outcome;
#else
  return wait_by_probing(pid, deadline);
#endif
}

}  // namespace lrk::os
