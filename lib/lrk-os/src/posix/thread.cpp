// Thread names on POSIX: pthread_setname_np, limited to 15 bytes by the kernel.
#include "lrk/os/thread.hpp"

#include <pthread.h>

#include <string>

namespace lrk::os {

void set_current_thread_name(std::string_view name) {
  std::string text(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), text.c_str());
}

}  // namespace lrk::os
