// The one way an I/O error becomes the text a player sees.
#pragma once

#include <string>
#include <system_error>

namespace lrk {

// For an error the operating system reported: its message followed by " (os error N)";
// for any other error: its own description.
std::string io_error_text(const std::error_code& error);

}  // namespace lrk
