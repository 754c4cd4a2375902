/*
 * Reads the running thread's actual attributes and takes the stack size from them, leaving 0 on
 * failure.
 */
#include <pthread.h>

#include "stack_size.hpp"

namespace lrk::window {

std::size_t current_thread_stack_size() {
  std::size_t size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

}  // namespace lrk::window
