// Wall-clock text used in file names and markers.
#pragma once

#include <chrono>
#include <string>

namespace lrk {

// Current Unix time in whole seconds as decimal text; "0" before 1970.
std::string unix_timestamp();
std::string unix_timestamp(std::chrono::system_clock::time_point now);

}  // namespace lrk
