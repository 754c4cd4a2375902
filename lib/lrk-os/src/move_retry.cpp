// Renames tried again while another program holds the file open for a moment: the back-off and
// its bound, the same on every system.
#include <algorithm>
#include <thread>

#include "lrk/os/move.hpp"

namespace lrk::os {

std::vector<std::chrono::milliseconds> transient_retry_pauses() {
  using std::chrono::milliseconds;
  // Most scanners let go within a few milliseconds; a slow one gets up to half a second between
  // tries, and after five seconds in all the failure is real enough to report.
  constexpr milliseconds first{10};
  constexpr milliseconds longest{500};
  constexpr milliseconds total{5000};
  std::vector<milliseconds> pauses;
  milliseconds used{0};
  for (milliseconds next = first; used + next <= total; next = std::min(next * 2, longest)) {
    pauses.push_back(next);
    used += next;
  }
  return pauses;
}

std::error_code retry_transient(const std::function<std::error_code()>& attempt,
                                const PauseFn& pause) {
  std::error_code error = attempt();
  for (const auto wait : transient_retry_pauses()) {
    if (!error || !is_transient_move_error(error)) return error;
    if (pause) {
      pause(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
    error = attempt();
  }
  return error;
}

std::error_code move_entry_retrying(const std::filesystem::path& from,
                                    const std::filesystem::path& to, const PauseFn& pause) {
  return retry_transient([&] { return move_entry(from, to); }, pause);
}

}  // namespace lrk::os
