// Child processes: started from an argument vector (never through a shell), waited for with or
// without a time limit, and ended together with every process they started.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lrk/os/environment.hpp"

namespace lrk::os {

// A file opened for writing that can become a child's standard output or error. Every handle
// this program opens is closed in children unless it is handed to one as a standard stream.
// Move-only; the destructor closes.
class OutputFile {
 public:
  // Creates the file, or truncates it when it exists.
  static std::expected<OutputFile, std::error_code> create(const std::filesystem::path& path);

  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();

  // A second handle to the same open file, sharing its position, so that two streams written
  // through the two handles follow each other instead of overwriting each other.
  std::expected<OutputFile, std::error_code> duplicate() const;

  // Appends all bytes at the file's position; interrupted writes are resumed.
  std::error_code write(std::string_view bytes);

  // Flushes what has been written to the disk.
  std::error_code sync();

 private:
  friend class Process;
  struct Impl;
  explicit OutputFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Where one standard stream of a child goes. A Stdio naming a file refers to it; the file must
// stay open until the child has been started.
class Stdio {
 public:
  static Stdio inherit() { return Stdio(Kind::Inherit, nullptr); }
  static Stdio null() { return Stdio(Kind::Null, nullptr); }
  // Standard output or error only: a pipe whose reading end the parent takes from the Process.
  static Stdio pipe() { return Stdio(Kind::Pipe, nullptr); }
  static Stdio file(const OutputFile& file) { return Stdio(Kind::File, &file); }

 private:
  friend class Process;
  enum class Kind { Inherit, Null, Pipe, File };
  Stdio(Kind kind, const OutputFile* file) : m_kind(kind), m_file(file) {}
  Kind m_kind;
  const OutputFile* m_file;
};

// How a child's life relates to this program's.
enum class ProcessTie {
  // Shares this program's process group; nothing ends it when this program ends.
  None,
  // Leads a process group of its own (Windows: a job object that ends everything in it when its
  // last handle closes, so when this program ends in any way); the system ends it when this
  // program ends, and the whole group, everything the child started included, is ended when this
  // program ends in any way (SIGKILL too, also of every process of this program's name at once:
  // the POSIX guardian that ends the group goes by a name and command line of its own) and once
  // the child has been waited for. kill_tree ends the group. On POSIX the system ties the child
  // to the thread that starts it (it is ended when that thread ends), so it is started from a
  // thread that waits for it.
  KillWithUs,
  // Leads a session of its own, detached from this program's terminal and signals (Windows: a
  // process group and a job of its own, without a console); it outlives this program. kill_tree
  // ends its group.
  Detached,
};

// Makes sure that KillWithUs children still running when this program exits are ended with it.
// spawn does it for every such child; calling it first lets a caller learn of a failure before it
// starts one. Fails only when the exit handler cannot be installed; the result is kept.
std::error_code prepare_kill_with_us();

struct SpawnOptions {
  // Started as given: no search through PATH, no shell.
  std::filesystem::path program;
  // The arguments after the program name, each handed over unchanged.
  std::vector<std::string> args;
  // The child's working folder; none keeps this program's.
  std::optional<std::filesystem::path> working_dir;
  // The child's environment: this program's own, less these names, plus these pairs in order
  // (a later pair for the same name wins).
  std::vector<std::string> env_remove;
  std::vector<std::pair<std::string, std::string>> env_set;
  Stdio in = Stdio::inherit();
  Stdio out = Stdio::inherit();
  Stdio err = Stdio::inherit();
  ProcessTie tie = ProcessTie::None;
};

// The reading end of a child's output pipe, read line by line. Move-only; the destructor closes.
class PipeReader {
 public:
  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Reads the next line into `line` (replacing its content) and returns true, or returns false
  // at the end of the stream. Lines end after each line feed; the line feed is removed, a
  // carriage return before it stays. The last piece of the stream is a line without a line feed.
  // A line longer than max_bytes is delivered in pieces of max_bytes. Interrupted reads are
  // resumed; any other read error ends the stream. Reads through a buffer of 8 KiB.
  bool read_line(std::string& line, std::size_t max_bytes = static_cast<std::size_t>(-1));

  // From now on, whenever read_line finds the pipe empty and is about to wait for more, `hook`
  // runs first, on the reading thread: the moment to put away what has been read so far.
  void on_idle(std::function<void()> hook);

  // Closes the pipe; later reads see the end of the stream.
  void close();

 private:
  friend class Process;
  struct Impl;
  explicit PipeReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The command line that hands `args` unchanged to a Windows program: the program name quoted,
// then each argument, quoted where it needs to be (UTF-8 in, UTF-8 out). Windows starts programs
// with this one text; POSIX builds use it in tests only.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// A started child process. Move-only. Several threads may wait for it at once, and kill_tree
// may be called from any thread meanwhile. Dropping a process that was not waited for lets it run
// on, except a KillWithUs child, which is ended and waited for.
class Process {
 public:
  // Starts the program. Every descriptor of this program is closed in the child, except the
  // three standard streams the options name. Fails with the system's error when the program
  // cannot be started (missing, not executable, bad working folder).
  static std::expected<Process, std::error_code> spawn(const SpawnOptions& options);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();

  std::uint32_t id() const;

  // The reading ends of the pipes asked for with Stdio::pipe(); each can be taken once.
  std::optional<PipeReader> take_stdout();
  std::optional<PipeReader> take_stderr();

  // Blocks until the process ends and returns its exit code. POSIX: 0 to 255, or 128 plus the
  // signal number for a process ended by a signal. Windows: all 32 bits, read as a signed number
  // (a crash with 0xC0000005 is -1073741819). Later calls return the same code.
  std::expected<int, std::error_code> wait();
  // As wait, but none when the process still runs after the timeout.
  std::expected<std::optional<int>, std::error_code> wait_for(std::chrono::milliseconds timeout);

  // Ends the process forcibly, and with it every process of its group when it leads one. Does
  // nothing once the process has been waited for, so an id the system has given to another
  // process since is never signalled. Safe while another thread waits.
  void kill_tree();

  // Lets the process run on: this object forgets it and the destructor does nothing to it. A
  // KillWithUs child, with its group, is still ended when this program ends.
  void release();

 private:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The file of this name in the first absolute folder of the PATH list that holds it as an
// executable file (on Windows, which has no execute permission, any file; an entry in double
// quotes is the folder inside them). Empty and relative entries are passed over: they would
// search the working folder, where anything may lie.
std::optional<std::filesystem::path> find_program(std::string_view file_name,
                                                  const EnvLookup& env);

// Opens the folder in the desktop's file manager (the PATH's xdg-open on POSIX, explorer.exe of
// the Windows folder on Windows, which takes the folder made absolute) with the folder as its
// only argument, in a session of its own, with this program's standard streams; it is not
// waited for, only reaped once it ends. The error is the system's when it cannot be started.
std::error_code open_in_file_manager(const std::filesystem::path& folder, const EnvLookup& env);

// This program's process id.
std::uint32_t current_process_id();

// Ends this program at once with the code: the groups of its KillWithUs children are ended first
// and the C streams flushed, but neither exit handlers nor static destructors run, so threads
// that are still working (a build, a game watch, the controller thread) never meet objects that
// are being destroyed under them. Children started Detached live on.
[[noreturn]] void exit_now(int code);

}  // namespace lrk::os
