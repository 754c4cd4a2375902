// Requests to end the program from outside (Ctrl-C, a termination request): a watch that lets the
// program end its own children first, and writes to a closed pipe that fail instead of ending it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <system_error>

namespace lrk::os {

// From now on, writing to a pipe whose reading end is closed fails with an error instead of
// ending the program (a console program piped into a reader that stopped early goes on and ends
// normally). Children started later get the default behaviour back.
void ignore_broken_pipe();

// Standard output and error pass bytes unchanged from now on: Windows' C runtime would otherwise
// write each line feed as a carriage return and a line feed. Nothing to do on POSIX.
void use_binary_standard_streams();

// While it lives, a console that shows standard output or error reads the bytes written there as
// UTF-8, which all of the program's text is: a Windows console reads them in its own code page
// otherwise, and shows other letters for every character outside ASCII. The console's code page
// is put back when it ends. Nothing to do on POSIX, whose terminals take the bytes as they come.
class Utf8ConsoleOutput {
 public:
  Utf8ConsoleOutput();
  Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
  Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;
  ~Utf8ConsoleOutput();

 private:
  unsigned int m_previous = 0;  // the code page to put back; 0 when nothing was changed
};

// While a watch lives, an interrupt (Ctrl-C) or a termination request does not end the program at
// once: the watch's own thread first runs `on_interrupt`, then ends the program as the request
// would have ended it. A request that the program ignored when the watch started (a background
// job of a shell, for instance) stays ignored.
//
// Start it on the main thread before any other thread starts: threads started later leave the
// requests to the watch, while a thread that already runs would take them the default way. One
// watch at a time; it is stopped, by its destructor, on the thread that started it. A request
// that arrives while it stops takes its default effect as soon as it has stopped. Move-only.
class InterruptWatch {
 public:
  [[nodiscard]] static std::expected<InterruptWatch, std::error_code> start(
      std::function<void()> on_interrupt);

  InterruptWatch(InterruptWatch&&) noexcept;
  InterruptWatch& operator=(InterruptWatch&&) noexcept;
  ~InterruptWatch();

 private:
  struct Impl;
  explicit InterruptWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lrk::os
