// Waiting for a process that is not our child (known only by its id) to end, with a time limit.
#pragma once

#include <chrono>
#include <cstdint>

namespace lrk::os {

enum class ProcessWait {
  NotOpened,  // no process with that id could be opened for waiting (it has ended, for instance)
  Ended,      // it ended within the time limit
  TimedOut,   // it still ran when the time limit passed
  Failed,     // the wait itself failed
};

// Blocks until the process with this id ends or the timeout passes.
ProcessWait wait_for_process_end(std::uint32_t id, std::chrono::milliseconds timeout);

}  // namespace lrk::os
