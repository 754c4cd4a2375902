// Runs the update applier as its own process, as lrk-cli does: apply_update_driver
// --apply-update <staging> [--launcher-wait-ms N] [--lock-attempts N] [--lock-pause-ms N]
// [--kill-after-move N] (the process kills itself outright once its Nth move is done).
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <signal.h>
#endif

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "lrk/apply_update/apply_update.hpp"

namespace {

// Ends this process outright: no handler, no flush, no destructor runs.
void kill_self() {
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 1);
#else
  ::raise(SIGKILL);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[1]) != "--apply-update") {
    std::fputs("usage: apply_update_driver --apply-update <staging>\n", stderr);
    return 2;
  }
  lrk::ApplyOptions options;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const int value = std::stoi(argv[i + 1]);
    if (name == "--launcher-wait-ms") options.launcher_wait = std::chrono::milliseconds(value);
    if (name == "--lock-attempts") options.lock_attempts = value;
    if (name == "--lock-pause-ms") options.lock_retry_pause = std::chrono::milliseconds(value);
    if (name == "--kill-after-move") {
      options.move = [value, done = 0](const std::filesystem::path& from,
                                       const std::filesystem::path& to) mutable {
        const std::error_code error = lrk::move_release_entry(from, to);
        if (++done == value) kill_self();
        return error;
      };
    }
  }
  return lrk::apply_update(argv[2], options);
}
