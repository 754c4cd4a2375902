// Naming the calling thread, so that debuggers and system tools show what it is.
#pragma once

#include <string_view>

namespace lrk::os {

// Names the calling thread. POSIX keeps the first 15 bytes. A failure changes nothing and is
// not reported: the name only helps a person reading a thread list.
void set_current_thread_name(std::string_view name);

}  // namespace lrk::os
