// The stack size of the calling thread, as the system reserved it; 0 when it cannot be read.
#pragma once

#include <cstddef>

namespace lrk::window {

std::size_t current_thread_stack_size();

}  // namespace lrk::window
