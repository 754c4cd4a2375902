// Child processes on POSIX: fork + execve with close-on-exec descriptors, process groups,
// PR_SET_PDEATHSIG and a guardian process for children tied to us, sessions for children that
// outlive us, and waitid with WNOWAIT so that a child is only reaped under the lock that guards
// signalling it.
#include "lrk/os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "../line_buffer.hpp"
#include "../start_unwaited.hpp"

extern char** environ;

namespace lrk::os {

namespace {

constexpr int pipe_bytes = 1 << 20;

std::error_code errno_code(int code) { return {code, std::system_category()}; }
std::error_code last_error() { return errno_code(errno); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Groups of KillWithUs children that have not been reaped yet; killed when the program exits.
// A group's id is its leader's process id, which the system cannot give to another process
// while the leader is unreaped, so killing a registered group never hits a stranger.
struct GroupRegistry {
  std::mutex mutex;
  std::vector<pid_t> leaders;
};

GroupRegistry& group_registry() {
  // Never destroyed: the exit handler may run after static destructors.
  static auto* registry = new GroupRegistry;
  return *registry;
}

void kill_registered_groups() {
  auto& registry = group_registry();
  std::lock_guard lock(registry.mutex);
  for (const pid_t leader : registry.leaders) ::kill(-leader, SIGKILL);
}

void register_group(pid_t leader) {
  (void)prepare_kill_with_us();
  auto& registry = group_registry();
  std::lock_guard lock(registry.mutex);
  registry.leaders.push_back(leader);
}

void unregister_group(pid_t leader) {
  auto& registry = group_registry();
  std::lock_guard lock(registry.mutex);
  std::erase(registry.leaders, leader);
}

int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status & 0xff;
  return 128 + info.si_status;
}

// The environment block of a child: ours less removed and replaced names, then the new pairs.
std::vector<std::string> child_environment(const SpawnOptions& options) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto is_named = [](const auto& names, std::string_view name, auto key) {
    return std::any_of(names.begin(), names.end(),
                       [&](const auto& item) { return key(item) == name; });
  };
  std::vector<std::string> block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = name_of(text);
    if (is_named(options.env_remove, name,
                 [](const std::string& n) -> std::string_view { return n; })) {
      continue;
    }
    if (is_named(options.env_set, name,
                 [](const auto& pair) -> std::string_view { return pair.first; })) {
      continue;
    }
    block.emplace_back(text);
  }
  for (std::size_t i = 0; i < options.env_set.size(); ++i) {
    const auto& [name, value] = options.env_set[i];
    const bool replaced_later =
        std::any_of(options.env_set.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    options.env_set.end(), [&](const auto& pair) { return pair.first == name; });
    if (!replaced_later) block.push_back(name + "=" + value);
  }
  return block;
}

// Hands the child's errno to the parent through the report pipe and ends the child.
[[noreturn]] void report_and_exit(int report_fd, int code) {
  while (::write(report_fd, &code, sizeof code) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Everything the child runs between fork and execve: system calls only, no allocation.
[[noreturn]] void run_child(const char* program, char* const* argv, char* const* envp,
                            const char* working_dir, std::array<int, 3> streams, ProcessTie tie,
                            pid_t parent, int report_fd) {
  auto fail = [report_fd](int code) { report_and_exit(report_fd, code); };
  if (tie == ProcessTie::KillWithUs) {
    if (::setpgid(0, 0) != 0) fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    // The parent may have died before the request took effect.
    if (::getppid() != parent) ::_exit(127);
  } else if (tie == ProcessTie::Detached) {
    if (::setsid() < 0) fail(errno);
  }
  // A source descriptor may itself sit on a standard stream's number; move it out of the way
  // before any dup2 overwrites it.
  for (int& fd : streams) {
    if (fd >= 0 && fd < 3) {
      fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) fail(errno);
    }
  }
  for (int target = 0; target < 3; ++target) {
    const int fd = streams[static_cast<std::size_t>(target)];
    if (fd < 0) continue;
    if (::dup2(fd, target) < 0) fail(errno);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  if (working_dir != nullptr && ::chdir(working_dir) != 0) fail(errno);
#ifdef SYS_close_range
  // Descriptors opened elsewhere in the program without O_CLOEXEC must not reach the child
  // either. Older kernels lack the call; then only our own close-on-exec flags protect.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
  ::execve(program, argv, envp);
  report_and_exit(report_fd, errno);
}

// The name the guardian shows in the process table, both as its name and as its whole command
// line. A guardian that kept this program's name would fall to every kill aimed at the program by
// name (killall, pkill -x, a task manager's "end all"), together with the program and at the same
// moment: then nothing would be left to end what the engine started.
constexpr char guardian_name[] = "lrk-guardian";

// Where this program's command line lies in its memory: /proc/<pid>/cmdline is read from there
// (fields 48 and 49 of /proc/self/stat). Empty when the system does not tell.
struct CommandLineArea {
  char* start = nullptr;
  std::size_t size = 0;
};

CommandLineArea command_line_area() {
  static const CommandLineArea area = [] {
    CommandLineArea found;
    std::FILE* stat = std::fopen("/proc/self/stat", "re");
    if (stat == nullptr) return found;
    std::array<char, 4096> text{};
    const std::size_t length = std::fread(text.data(), 1, text.size() - 1, stat);
    std::fclose(stat);
    const std::string_view line(text.data(), length);
    // The name in parentheses may hold anything, spaces included; the fields after the last
    // closing parenthesis start with field 3.
    const auto close = line.rfind(')');
    if (close == std::string_view::npos) return found;
    std::string_view rest = line.substr(close + 1);
    unsigned long long values[2] = {0, 0};
    for (int field = 3; field <= 49; ++field) {
      const auto begin = rest.find_first_not_of(' ');
      if (begin == std::string_view::npos) return found;
      rest.remove_prefix(begin);
      const auto end = std::min(rest.find(' '), rest.size());
      if (field >= 48) {
        const auto value = rest.substr(0, end);
        const auto parsed = std::from_chars(value.data(), value.data() + value.size(),
                                            values[field - 48]);
        if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size()) return found;
      }
      rest.remove_prefix(end);
    }
    if (values[0] == 0 || values[1] <= values[0]) return found;
    found.start = reinterpret_cast<char*>(static_cast<std::uintptr_t>(values[0]));
    found.size = static_cast<std::size_t>(values[1] - values[0]);
    return found;
  }();
  return area;
}

// The guardian of a KillWithUs child's group: a forked child of this program that does nothing
// but wait on a pipe whose writing end only this program holds. PR_SET_PDEATHSIG ends the child
// alone, and the atexit handler never runs when this program is killed; but however this program
// ends, the system closes the pipe, and the guardian then ends the whole group, itself included.
// It joins the group it guards, so the group's id stays taken while it waits: when it signals
// the id, the group can be no one else's. It renames itself at once, name and command line, so
// that a kill of this program by name never reaches it.
[[noreturn]] void run_guardian(int read_fd, pid_t group, CommandLineArea command_line) {
  // Only the pipe or SIGKILL may end it: a Ctrl-C or a hang-up aimed at us must not.
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::prctl(PR_SET_NAME, guardian_name);
  // The forked copy of the command line is this process's own memory: writing over it changes
  // only what the process table shows of the guardian. No library call between fork and exit.
  if (command_line.start != nullptr) {
    for (std::size_t i = 0; i < command_line.size; ++i) {
      command_line.start[i] = i < sizeof guardian_name - 1 ? guardian_name[i] : '\0';
    }
  }
  // The parent makes the same call and decides on its result; this one only narrows the moment
  // in which the guardian is outside the group.
  ::setpgid(0, group);
  // Copies of every other descriptor of this program (pipes read to their end, locks, other
  // guardians' pipes) must not be kept open by the guardian.
  if (read_fd != 0) {
    if (::dup2(read_fd, 0) < 0) ::_exit(0);
  }
  bool closed = false;
#ifdef SYS_close_range
  closed = ::syscall(SYS_close_range, 1U, ~0U, 0U) == 0;
#endif
  if (!closed) {
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 1; fd < (most > 0 ? most : 65536); ++fd) ::close(static_cast<int>(fd));
  }
  char byte = 0;
  while (::read(0, &byte, 1) < 0 && errno == EINTR) {
  }
  ::kill(-group, SIGKILL);
  ::_exit(0);
}

struct Guardian {
  pid_t pid;
  int fd;
};

// Forks the guardian of the group `group` leads. The leader has joined its own group by then:
// spawn only gets here after its execve.
std::expected<Guardian, std::error_code> start_guardian(pid_t group) {
  // Read before the fork: the forked child may only make system calls.
  const CommandLineArea command_line = command_line_area();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
  const pid_t guardian = ::fork();
  if (guardian < 0) {
    const auto error = last_error();
    ::close(ends[0]);
    ::close(ends[1]);
    return std::unexpected(error);
  }
  if (guardian == 0) run_guardian(ends[0], group, command_line);
  ::close(ends[0]);
  // Joined from this side too, so that the guardian is in the group before anyone here may reap
  // the leader; a guardian that cannot join would guard nothing.
  if (::setpgid(guardian, group) != 0) {
    const auto error = last_error();
    ::close(ends[1]);
    while (::waitpid(guardian, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  return Guardian{guardian, ends[1]};
}

}  // namespace

std::error_code prepare_kill_with_us() {
  static const std::error_code result = [] {
    if (std::atexit(kill_registered_groups) != 0) return errno_code(ENOMEM);
    return std::error_code();
  }();
  return result;
}

std::optional<std::filesystem::path> find_program(std::string_view file_name,
                                                  const EnvLookup& env) {
  const auto search = env("PATH");
  if (!search) return std::nullopt;
  const std::string& list = search->native();
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::filesystem::path folder(list.substr(start, end - start));
    start = end + 1;
    if (folder.empty() || !folder.is_absolute()) continue;
    const auto candidate = folder / file_name;
    std::error_code error;
    const auto status = std::filesystem::status(candidate, error);
    if (error || !std::filesystem::is_regular_file(status)) continue;
    constexpr auto exec = std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                          std::filesystem::perms::others_exec;
    if ((status.permissions() & exec) == std::filesystem::perms::none) continue;
    return candidate;
  }
  return std::nullopt;
}

std::error_code open_in_file_manager(const std::filesystem::path& folder, const EnvLookup& env) {
  const auto opener = find_program("xdg-open", env);
  if (!opener) return std::make_error_code(std::errc::no_such_file_or_directory);
  SpawnOptions options;
  options.program = *opener;
  options.args = {folder.string()};
  return start_unwaited(std::move(options));
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void exit_now(int code) {
  kill_registered_groups();
  std::fflush(nullptr);
  ::_exit(code);
}

// ---- OutputFile ----------------------------------------------------------------------------

struct OutputFile::Impl {
  int fd = -1;
  ~Impl() { close_fd(fd); }
};

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  do {
    impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (impl->fd < 0 && errno == EINTR);
  if (impl->fd < 0) return std::unexpected(last_error());
  return OutputFile(std::move(impl));
}

std::expected<OutputFile, std::error_code> OutputFile::duplicate() const {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::fcntl(m_impl->fd, F_DUPFD_CLOEXEC, 0);
  if (impl->fd < 0) return std::unexpected(last_error());
  return OutputFile(std::move(impl));
}

std::error_code OutputFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_impl->fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code OutputFile::sync() {
  if (::fsync(m_impl->fd) != 0) return last_error();
  return {};
}

// ---- PipeReader ----------------------------------------------------------------------------

struct PipeReader::Impl {
  int fd = -1;
  std::function<void()> idle_hook;
  LineBuffer lines;
  ~Impl() { close_fd(fd); }
};

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

bool PipeReader::read_line(std::string& line, std::size_t max_bytes) {
  line.clear();
  if (!m_impl) return false;
  auto& in = *m_impl;
  return in.lines.read_line(
      line, max_bytes,
      [&in](char* data, std::size_t size) -> std::size_t {
        ssize_t n;
        do {
          n = ::read(in.fd, data, size);
          if (n < 0 && errno == EAGAIN && in.idle_hook) {
            // The pipe is non-blocking only so that this moment can be seen: nothing more to read.
            in.idle_hook();
            pollfd ready{in.fd, POLLIN, 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
            errno = EINTR;
          }
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
          close_fd(in.fd);
          return 0;
        }
        return static_cast<std::size_t>(n);
      },
      [&in] { return in.fd < 0; });
}

void PipeReader::on_idle(std::function<void()> hook) {
  if (!m_impl || m_impl->fd < 0) return;
  const int flags = ::fcntl(m_impl->fd, F_GETFL);
  if (flags < 0 || ::fcntl(m_impl->fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  m_impl->idle_hook = std::move(hook);
}

void PipeReader::close() {
  if (!m_impl) return;
  close_fd(m_impl->fd);
  m_impl->lines.clear();
}

// ---- Process -------------------------------------------------------------------------------

struct Process::Impl {
  pid_t pid = -1;
  ProcessTie tie = ProcessTie::None;
  // The guardian of a KillWithUs child's group and the writing end of its pipe.
  pid_t guardian = -1;
  int guardian_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  // Guards reaping against signalling: the id is only signalled while the child is unreaped.
  std::mutex mutex;
  bool reaped = false;
  bool lost = false;  // reaped by someone else: no exit code
  int exit_code = 0;

  ~Impl() {
    close_fd(out_fd);
    close_fd(err_fd);
    end_guardian();
  }

  // Lets the guardian go: it ends whatever is left of the group (processes the child started
  // and left behind), then itself.
  void end_guardian() {
    close_fd(guardian_fd);
    if (guardian > 0) {
      while (::waitpid(guardian, nullptr, 0) < 0 && errno == EINTR) {
      }
      guardian = -1;
    }
  }

  // Reaps the child whose end waitid has already observed; returns its exit code.
  int finish(int code) {
    if (tie == ProcessTie::KillWithUs) unregister_group(pid);
    std::lock_guard lock(mutex);
    if (!reaped) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
      exit_code = code;
      end_guardian();
    }
    return exit_code;
  }

  // A child that someone else has reaped (ECHILD) is gone: its id may already name another
  // process, so it must never be signalled again.
  void forget_if_gone(const std::error_code& error) {
    if (error.value() != ECHILD) return;
    if (tie == ProcessTie::KillWithUs) unregister_group(pid);
    std::lock_guard lock(mutex);
    reaped = true;
    lost = true;
    end_guardian();
  }

  std::optional<int> reaped_code() {
    std::lock_guard lock(mutex);
    if (reaped && !lost) return exit_code;
    return std::nullopt;
  }
};

Process::Process(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The old child is handled as its destructor would.
    Process old(std::move(*this));
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

Process::~Process() {
  if (!m_impl) return;
  if (m_impl->tie == ProcessTie::KillWithUs) {
    kill_tree();
    (void)wait();
  }
}

std::expected<Process, std::error_code> Process::spawn(const SpawnOptions& options) {
  if (options.in.m_kind == Stdio::Kind::Pipe) {
    return std::unexpected(errno_code(EINVAL));
  }

  // Everything the child needs is built before fork: the child may not allocate.
  const std::string program = options.program.native();
  std::vector<std::string> arg_storage;
  arg_storage.reserve(options.args.size() + 1);
  arg_storage.push_back(program);
  for (const auto& arg : options.args) arg_storage.push_back(arg);
  std::vector<char*> argv;
  for (auto& arg : arg_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto env_storage = child_environment(options);
  std::vector<char*> envp;
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string working_dir = options.working_dir ? options.working_dir->native() : "";

  // Descriptors to close in the parent once the child has them.
  struct Owned {
    std::vector<int> fds;
    ~Owned() {
      for (int& fd : fds) close_fd(fd);
    }
  } child_side;
  auto impl = std::make_unique<Impl>();
  impl->tie = options.tie;

  int null_fd = -1;
  auto source_of = [&](const Stdio& stdio, int* parent_end) -> std::expected<int, std::error_code> {
    switch (stdio.m_kind) {
      case Stdio::Kind::Inherit:
        return -1;
      case Stdio::Kind::Null:
        if (null_fd < 0) {
          null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
          if (null_fd < 0) return std::unexpected(last_error());
          child_side.fds.push_back(null_fd);
        }
        return null_fd;
      case Stdio::Kind::File:
        return stdio.m_file->m_impl->fd;
      case Stdio::Kind::Pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
        // A roomy pipe lets a child that prints fast keep going while the reader catches up,
        // instead of stalling and waking it for every few kilobytes. The system may refuse the
        // size (a per-user limit); the default pipe then serves.
        ::fcntl(ends[0], F_SETPIPE_SZ, pipe_bytes);
        *parent_end = ends[0];
        child_side.fds.push_back(ends[1]);
        return ends[1];
      }
    }
    return -1;
  };
  std::array<int, 3> streams{};
  {
    auto in = source_of(options.in, nullptr);
    if (!in) return std::unexpected(in.error());
    auto out = source_of(options.out, &impl->out_fd);
    if (!out) return std::unexpected(out.error());
    auto err = source_of(options.err, &impl->err_fd);
    if (!err) return std::unexpected(err.error());
    streams = {*in, *out, *err};
  }

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(last_error());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const auto error = last_error();
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(error);
  }
  if (pid == 0) {
    run_child(program.c_str(), argv.data(), envp.data(),
              options.working_dir ? working_dir.c_str() : nullptr, streams, options.tie, parent,
              report[1]);
  }
  ::close(report[1]);
  // The report pipe closes on a successful execve; otherwise it carries the child's errno.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(errno_code(child_errno != 0 ? child_errno : EIO));
  }
  impl->pid = pid;
  if (options.tie == ProcessTie::KillWithUs) {
    auto guardian = start_guardian(pid);
    if (!guardian) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(guardian.error());
    }
    impl->guardian = guardian->pid;
    impl->guardian_fd = guardian->fd;
    register_group(pid);
  }
  return Process(std::move(impl));
}

std::uint32_t Process::id() const { return static_cast<std::uint32_t>(m_impl->pid); }

std::optional<PipeReader> Process::take_stdout() {
  if (m_impl->out_fd < 0) return std::nullopt;
  auto reader = std::make_unique<PipeReader::Impl>();
  reader->fd = std::exchange(m_impl->out_fd, -1);
  return PipeReader(std::move(reader));
}

std::optional<PipeReader> Process::take_stderr() {
  if (m_impl->err_fd < 0) return std::nullopt;
  auto reader = std::make_unique<PipeReader::Impl>();
  reader->fd = std::exchange(m_impl->err_fd, -1);
  return PipeReader(std::move(reader));
}

std::expected<int, std::error_code> Process::wait() {
  if (auto code = m_impl->reaped_code()) return *code;
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its id stays reserved until finish() reaps it under
  // the lock that kill_tree takes.
  while (::waitid(P_PID, static_cast<id_t>(m_impl->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    const auto error = last_error();
    // Another thread's wait may have reaped the child meanwhile.
    if (auto code = m_impl->reaped_code()) return *code;
    m_impl->forget_if_gone(error);
    return std::unexpected(error);
  }
  return m_impl->finish(exit_code_of(info));
}

std::expected<std::optional<int>, std::error_code> Process::wait_for(
    std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    if (auto code = m_impl->reaped_code()) return code;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_impl->pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      const auto error = last_error();
      if (auto code = m_impl->reaped_code()) return code;
      m_impl->forget_if_gone(error);
      return std::unexpected(error);
    }
    if (info.si_pid != 0) return m_impl->finish(exit_code_of(info));
    const auto now = clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void Process::kill_tree() {
  if (!m_impl) return;
  std::lock_guard lock(m_impl->mutex);
  if (m_impl->reaped) return;
  if (m_impl->tie == ProcessTie::None) {
    ::kill(m_impl->pid, SIGKILL);
  } else {
    ::kill(-m_impl->pid, SIGKILL);
  }
}

void Process::release() {
  if (!m_impl) return;
  if (m_impl->tie == ProcessTie::KillWithUs) unregister_group(m_impl->pid);
  // A child tied to us still ends with this program: its guardian's pipe is deliberately left
  // open until then.
  m_impl->guardian_fd = -1;
  m_impl->guardian = -1;
  m_impl.reset();
}

}  // namespace lrk::os
