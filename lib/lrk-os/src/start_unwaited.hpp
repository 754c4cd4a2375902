// Starting a child that nobody here waits for, the same on every system.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "lrk/os/process.hpp"

namespace lrk::os {

// Starts the child Detached, so that it lives on after this program; a thread of its own reaps it
// once it ends. The error is the system's when it cannot be started.
inline std::error_code start_unwaited(SpawnOptions options) {
  options.tie = ProcessTie::Detached;
  auto child = Process::spawn(options);
  if (!child) return child.error();
  try {
    std::thread([child = std::move(*child)]() mutable { (void)child.wait(); }).detach();
  } catch (const std::system_error&) {
    // The child runs on unreaped (on POSIX a zombie until this program ends); it has done its
    // work.
  }
  return {};
}

}  // namespace lrk::os
