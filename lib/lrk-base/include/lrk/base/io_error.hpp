// The one way an I/O error becomes the text a player sees.
#pragma once

#include <string>
#include <system_error>

namespace lrk {

// For an error the operating system reported: its message followed by " (os error N)";
// for any other error: its own description.
std::string io_error_text(const std::error_code& error);

// The last OS error of this thread (errno on POSIX) as above.
std::string last_os_error_text();
std::string os_error_text(int code);

}  // namespace lrk
