/*
 * Takes the stack size as the distance between the calling thread's two stack limits.
 */
#include <windows.h>

#include "stack_size.hpp"

namespace lrk::window {

std::size_t current_thread_stack_size() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
}

}  // namespace lrk::window
