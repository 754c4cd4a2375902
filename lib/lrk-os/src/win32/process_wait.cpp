// Waiting for a foreign process on Windows: OpenProcess(SYNCHRONIZE) + WaitForSingleObject.
// The open handle keeps the id from being reused while it is waited for.
#include "lrk/os/process_wait.hpp"

#include <algorithm>

#include "win32.hpp"

namespace lrk::os {

ProcessWait wait_for_process_end(std::uint32_t id, std::chrono::milliseconds timeout) {
  win32::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
  if (!process) return ProcessWait::NotOpened;
  // INFINITE is one more than the longest finite wait; longer limits are cut to the longest.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
  switch (::WaitForSingleObject(process.get(), static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0:
      return ProcessWait::Ended;
    case WAIT_TIMEOUT:
      return ProcessWait::TimedOut;
    default:
      return ProcessWait::Failed;
  }
}

}  // namespace lrk::os
