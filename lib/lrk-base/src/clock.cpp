// Unix time as decimal text.
#include "lrk/base/clock.hpp"

namespace lrk {

std::string unix_timestamp(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // duration_cast truncates toward zero; a moment before 1970 reads as 0.
  return seconds > 0 ? std::to_string(seconds) : "0";
}

std::string unix_timestamp() { return unix_timestamp(std::chrono::system_clock::now()); }

}  // namespace lrk
