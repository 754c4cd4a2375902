// Child processes: the test binary starts itself again in a child role chosen by an environment
// variable, so every case runs a real process without helper programs.
#include "lrk/os/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lrk/testing/temp_dir.hpp"
#include "lrk/testing/eventually.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the process layer against real Linux processes: a test starts its own binary again with
// role_options, which puts a role's name in the environment. In the new process the initialiser of
// child_role_ran finds that name before main(), hands it to run_role and exits with the result, so
// no test runs there. Roles report through standard output, and the tests use those lines both for
// their content and as a sign that the child has got that far. Whether a process the test cannot
// wait for has ended is read from /proc.
constexpr const char* role_variable = "LRK_PROCESS_TEST_ROLE";

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A pipe may accept part of the text, so the rest is offered again. An error or a zero count ends
// the loop with the remainder unsent.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

lrk::os::SpawnOptions role_options(const std::string& role);

// The child side. Runs before main() when the role variable is set and never returns.
int run_role(const std::string& role) {
  if (role == "write") {
    // Interleaved on purpose: the order must survive when both streams share one file.
    write_all(1, env_or_empty("LRK_T_OUT"));
    write_all(2, env_or_empty("LRK_T_ERR"));
    write_all(1, env_or_empty("LRK_T_OUT2"));
    // An unset code is empty text, which atoi reads as 0; tests that set no LRK_T_CODE therefore
    // expect exit code 0.
    return std::atoi(env_or_empty("LRK_T_CODE").c_str());
  }
  if (role == "describe") {
    std::string text = "cwd=" + fs::current_path().string() + "\n";
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    // The kernel ends each argument with a zero byte, and these zeros go into the report
    // unchanged. The test has to build its expected line with them.
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    text += "cmdline=" + args + "\n";
    for (char** entry = environ; *entry != nullptr; ++entry) text += std::string(*entry) + "\n";
    text += "pid=" + std::to_string(::getpid()) + "\n";
    text += "pgid=" + std::to_string(::getpgid(0)) + "\n";
    text += "sid=" + std::to_string(::getsid(0)) + "\n";
    char byte;
    // A read at the end of input returns 0, so a null input is reported as "stdin_bytes=0".
    text += "stdin_bytes=" + std::to_string(::read(0, &byte, 1)) + "\n";
    write_all(1, text);
    return 0;
  }
  if (role == "fds") {
    std::string text;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      // The listing's own descriptor is the only one opened after exec.
      struct stat st {};
      // Skips the directory being listed; its descriptor belongs to the iterator and was not
      // inherited.
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) continue;
      text += std::to_string(fd) + "\n";
    }
    write_all(1, text);
    return 0;
  }
  if (role == "sleep") {
    if (env_or_empty("LRK_T_GRANDCHILD") == "1") {
      // Forked without an exec, the grandchild keeps a copy of the output pipe. A reader sees the
      // end of the stream once both processes are gone.
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        ::sleep(60);
        ::_exit(0);
      }
      write_all(1, std::to_string(grandchild) + "\n");
    } else {
      // Reading this line tells the test that the new program is running and not merely started.
      write_all(1, "ready\n");
    }
    ::sleep(60);
    return 0;
  }
  if (role == "exit_now") {
    // A child tied to us that must end with us, a detached one that must not, output still in
    // the C buffer, and a thread that is still working when the program ends.
    auto tied = role_options("sleep");
    // Discarded output keeps the child's "ready" line out of the report. It also keeps the child
    // from holding the test's pipe open, which would make a read to the end wait for its 60
    // seconds of sleep.
    tied.out = lrk::os::Stdio::null();
    tied.tie = lrk::os::ProcessTie::KillWithUs;
    auto detached = role_options("sleep");
    detached.out = lrk::os::Stdio::null();
    detached.tie = lrk::os::ProcessTie::Detached;
    auto first = lrk::os::Process::spawn(tied);
    auto second = lrk::os::Process::spawn(detached);
    // Codes 97 to 99 mark a role that went wrong, so a failing test shows where: 98 for a failed
    // start, 97 for a missing line, 99 for a role that was not found.
    if (!first || !second) return 98;
    // Standard output is a pipe here, so the C library holds these lines back until a flush. They
    // reach the test only if exit_now flushes.
    std::printf("tied=%u\ndetached=%u\n", first->id(), second->id());
    std::thread([] { ::sleep(60); }).detach();
    second->release();
    lrk::os::exit_now(7);
  }
  if (role == "leave") {
    // Starts a process that outlives this one in its group.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::sleep(60);
      ::_exit(0);
    }
    // The role returns right after this line, while the grandchild sleeps on.
    write_all(1, std::to_string(grandchild) + "\n");
    return 0;
  }
  if (role == "parent") {
    // A program with a child tied to it, killed outright by the test.
    auto options = role_options("sleep");
    options.env_set.push_back({"LRK_T_GRANDCHILD", "1"});
    options.out = lrk::os::Stdio::pipe();
    options.tie = lrk::os::ProcessTie::KillWithUs;
    auto child = lrk::os::Process::spawn(options);
    if (!child) return 98;
    std::string grandchild;
    if (!child->take_stdout()->read_line(grandchild)) return 97;
    // Sends "<child> <grandchild>" on one line; the grandchild's id came up through the child's
    // own pipe.
    write_all(1, std::to_string(child->id()) + " " + grandchild + "\n");
    ::sleep(60);
    return 0;
  }
  if (role == "signal") {
    ::kill(::getpid(), SIGKILL);
  }
  return 99;
}

// Runs during static initialisation, so roles must not rely on objects with dynamic initialisation
// further down or in another source file. _exit skips exit handlers, static destructors and the
// final flush of C streams, which is why roles report with write_all.
const bool child_role_ran = [] {
  const char* role = std::getenv(role_variable);
  if (role == nullptr) return false;
  std::fflush(stdout);
  ::_exit(run_role(role));
}();

// Resolved here in the test process, giving the binary's real path, which is also what the child's
// command line is expected to begin with.
fs::path self_program() { return fs::read_symlink("/proc/self/exe"); }

// Callers add variables with push_back; assigning env_set anew would drop the role, and the child
// would then run the tests itself. A role that starts another one passes its own variable on, and
// the entry here replaces it.
lrk::os::SpawnOptions role_options(const std::string& role) {
  lrk::os::SpawnOptions options;
  options.program = self_program();
  options.env_set = {{role_variable, role}};
  return options;
}

// Reads until the end of the stream, so it returns only when no process holds the write end any
// longer.
std::vector<std::string> read_lines(lrk::os::PipeReader&& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.read_line(line)) lines.push_back(line);
  return lines;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fields of /proc/<pid>/stat after the process's name ("S <parent> ..."), found after the
// last closing parenthesis since the name may hold spaces and parentheses; empty when the text
// has none. None once the process is gone.
std::optional<std::string> stat_fields(const fs::path& process_dir) {
  std::ifstream stat(process_dir / "stat");
  if (!stat) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  // With "12 (a) b) S 1" the last parenthesis is the one before " S", and the result is "S 1". The
  // size check keeps substr from throwing on a text that stops right after the parenthesis.
  if (close == std::string::npos || close + 2 > text.size()) return std::string();
  return text.substr(close + 2);
}

// True once /proc no longer shows a live process with this id (gone or a zombie).
bool process_ended(pid_t pid) {
  const auto fields = stat_fields("/proc/" + std::to_string(pid));
  // A zombie has ended and merely awaits collection by its parent. An empty text proves nothing
  // and counts as still running, so a polling caller asks again.
  return !fields || (!fields->empty() && fields->front() == 'Z');
}

using lrk::testing::eventually;
using lrk::testing::TempDir;

}  // namespace

TEST(Process, PipesDeliverLinesAndTheExitCode) {
  ASSERT_FALSE(child_role_ran);
  auto options = role_options("write");
  // Covers a carriage return, which stays in the line, an empty line, and a last line without a
  // line feed, which is delivered all the same.
  options.env_set.push_back({"LRK_T_OUT", "first\nsecond\r\n\nno line feed"});
  options.env_set.push_back({"LRK_T_ERR", "ERROR: on stderr\n"});
  options.env_set.push_back({"LRK_T_CODE", "7"});
  options.out = lrk::os::Stdio::pipe();
  options.err = lrk::os::Stdio::pipe();
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child) << child.error().message();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  ASSERT_TRUE(out && err);
  // The reader can be taken once; a second request comes back empty.
  EXPECT_FALSE(child->take_stdout());
  // Reading one stream to its end before the other works because the error text is short. More
  // than a pipe can hold would block the child in its write and this read with it.
  EXPECT_EQ(read_lines(std::move(*out)),
            (std::vector<std::string>{"first", "second\r", "", "no line feed"}));
  EXPECT_EQ(read_lines(std::move(*err)), (std::vector<std::string>{"ERROR: on stderr"}));
  EXPECT_EQ(child->wait(), 7);
  // A second wait must give the same code, though the system lets an ended child be collected only
  // once.
  EXPECT_EQ(child->wait(), 7);
}

TEST(Process, LongLinesAreSplitOnlyAtTheLimit) {
  struct Case {
    std::string text;
    std::size_t max;
    std::vector<std::string> lines;
  };
  // Larger than the usual 64 KiB pipe buffer, so the line has to be put together from several
  // reads.
  const std::string big(100000, 'x');
  // With a limit of 4, "abcdefghij" comes as "abcd", "efgh" and "ij". The limit of -1 is the
  // largest size_t, which amounts to none.
  const Case cases[] = {
      {big + "\nend", static_cast<std::size_t>(-1), {big, "end"}},
      {"abcdefghij\n", 4, {"abcd", "efgh", "ij"}},
      // A line of exactly the limit followed by its line feed stays one line.
      {"abcd\nef", 4, {"abcd", "ef"}},
      {"abcdefgh", 4, {"abcd", "efgh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    auto options = role_options("write");
    options.env_set.push_back({"LRK_T_OUT", c.text});
    options.out = lrk::os::Stdio::pipe();
    auto child = lrk::os::Process::spawn(options);
    ASSERT_TRUE(child);
    auto out = child->take_stdout();
    std::vector<std::string> lines;
    std::string line;
    while (out->read_line(line, c.max)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(child->wait(), 0);
  }
}

TEST(Process, ArgumentsEnvironmentFolderAndNullInput) {
  TempDir temp;
  ::setenv("LRK_T_REMOVED", "gone", 1);
  ::setenv("LRK_T_REPLACED", "old", 1);
  auto options = role_options("describe");
  // An inner space, a quote, an empty argument and shell characters must arrive untouched, which
  // shows that no shell or re-splitting lies in between.
  options.args = {"two words", "quote\"d", "", "$HOME;|*"};
  options.working_dir = temp.path();
  // Removing a variable that was not set must do no harm.
  options.env_remove = {"LRK_T_REMOVED", "LRK_T_NEVER_SET"};
  options.env_set.push_back({"LRK_T_REPLACED", "first"});
  // Of two entries with the same name the later one counts, and it also replaces the inherited
  // value "old".
  options.env_set.push_back({"LRK_T_REPLACED", "new"});
  options.env_set.push_back({"LRK_T_ADDED", "a=b"});
  options.in = lrk::os::Stdio::null();
  options.out = lrk::os::Stdio::pipe();
  auto child = lrk::os::Process::spawn(options);
  ::unsetenv("LRK_T_REMOVED");
  ::unsetenv("LRK_T_REPLACED");
  // Checked after both variables are unset, so a failed start does not leave them behind for later
  // tests.
  ASSERT_TRUE(child);
  const auto lines = read_lines(*child->take_stdout());
  EXPECT_EQ(child->wait(), 0);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // The child reports its folder with symbolic links resolved, so the expected path is resolved
  // too.
  EXPECT_TRUE(has("cwd=" + fs::canonical(temp.path()).string()));
  // The zeros are appended as single characters, because a literal would end at the first one. Two
  // in a row stand for the empty argument.
  const std::string args =
      std::string("two words") + '\0' + "quote\"d" + '\0' + '\0' + "$HOME;|*" + '\0';
  EXPECT_TRUE(has("cmdline=" + self_program().string() + '\0' + args));
  EXPECT_TRUE(has("LRK_T_REPLACED=new"));
  EXPECT_FALSE(has("LRK_T_REPLACED=first"));
  EXPECT_FALSE(has("LRK_T_REPLACED=old"));
  EXPECT_TRUE(has("LRK_T_ADDED=a=b"));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("LRK_T_REMOVED="); }));
  EXPECT_TRUE(has("stdin_bytes=0"));
}

// A child that cannot be started must show up as an error from spawn itself, not as a process with
// an odd exit code.
TEST(Process, StartFailuresCarryTheSystemError) {
  TempDir temp;
  auto missing = role_options("write");
  missing.program = temp.path() / "no-such-program";
  auto result = lrk::os::Process::spawn(missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);

  auto not_executable = role_options("write");
  not_executable.program = temp.path() / "plain.txt";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // start. It is created without execute permission, which yields the expected error.
  std::ofstream(not_executable.program) << "text";
  result = lrk::os::Process::spawn(not_executable);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::permission_denied);

  auto bad_folder = role_options("write");
  // The program itself exists here, so the error can only concern the folder.
  bad_folder.working_dir = temp.path() / "missing-folder";
  result = lrk::os::Process::spawn(bad_folder);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
}

TEST(Process, BothStreamsShareOneFileInOrder) {
  TempDir temp;
  const auto log = temp.path() / "game.log";
  auto file = lrk::os::OutputFile::create(log);
  ASSERT_TRUE(file);
  auto second = file->duplicate();
  ASSERT_TRUE(second);
  auto options = role_options("write");
  options.env_set.push_back({"LRK_T_OUT", "out one\n"});
  options.env_set.push_back({"LRK_T_ERR", "err one\n"});
  options.env_set.push_back({"LRK_T_OUT2", "out two\n"});
  options.out = lrk::os::Stdio::file(*file);
  options.err = lrk::os::Stdio::file(*second);
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(), 0);
  // The child writes to output, error and output again. Streams that overwrote each other or were
  // buffered apart would change this text.
  EXPECT_EQ(read_text(log), "out one\nerr one\nout two\n");
}

TEST(Process, ASignalGives128PlusItsNumber) {
  auto child = lrk::os::Process::spawn(role_options("signal"));
  ASSERT_TRUE(child);
  // SIGKILL is 9, so the expected code is 137.
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
}

TEST(Process, ChildrenInheritNoDescriptorButTheirStreams) {
  // A pipe of a running child (as a build's engine holds one) and a descriptor opened without
  // close-on-exec must both stay out of a second child.
  auto engine = role_options("sleep");
  engine.out = lrk::os::Stdio::pipe();
  engine.tie = lrk::os::ProcessTie::KillWithUs;
  auto running = lrk::os::Process::spawn(engine);
  ASSERT_TRUE(running);
  auto engine_out = running->take_stdout();
  std::string line;
  // Once the line is here the first child is past its start, and its pipe is surely open in this
  // process when the second child is made.
  ASSERT_TRUE(engine_out->read_line(line));

  // Opened without O_CLOEXEC, so an ordinary exec would pass it on.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto options = role_options("fds");
  options.out = lrk::os::Stdio::pipe();
  options.in = lrk::os::Stdio::null();
  auto lister = lrk::os::Process::spawn(options);
  ::close(leaky);
  ASSERT_TRUE(lister);
  // The three standard streams are expected and nothing more; the lines are compared in the order
  // the listing gave them.
  EXPECT_EQ(read_lines(*lister->take_stdout()), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(lister->wait(), 0);

  running->kill_tree();
  EXPECT_FALSE(engine_out->read_line(line));  // nobody else holds the pipe open
  EXPECT_EQ(running->wait(), 128 + SIGKILL);
}

TEST(Process, WaitForTimesOutThenKillEndsTheWholeGroup) {
  auto options = role_options("sleep");
  options.env_set.push_back({"LRK_T_GRANDCHILD", "1"});
  options.out = lrk::os::Stdio::pipe();
  options.tie = lrk::os::ProcessTie::KillWithUs;
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child);
  auto out = child->take_stdout();
  std::string line;
  ASSERT_TRUE(out->read_line(line));
  // With LRK_T_GRANDCHILD set, the first line is the id of the forked process.
  const pid_t grandchild = std::stoi(line);

  // Two layers of result: the outer one says that waiting worked, the inner one is empty because
  // the child was still running after 10 ms.
  auto early = child->wait_for(10ms);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());

  // Killed from another thread while this one waits, as a cancel does during a build.
  std::thread killer([&] { child->kill_tree(); });
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
  killer.join();
  // The grandchild is not ours to wait for, so its end is polled.
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
  // The exit code must still be available after wait() has collected the child, even with no time
  // to wait.
  auto after = child->wait_for(0ms);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->value_or(-1), 128 + SIGKILL);
}

TEST(Process, GroupAndSessionFollowTheTie) {
  struct Case {
    lrk::os::ProcessTie tie;
    bool own_group;
    bool own_session;
  };
  // A process leads its own group or session when the group or session id equals its process id. A
  // new session brings a new group with it, so a detached child has both.
  const Case cases[] = {
      {lrk::os::ProcessTie::None, false, false},
      {lrk::os::ProcessTie::KillWithUs, true, false},
      {lrk::os::ProcessTie::Detached, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tie));
    auto options = role_options("describe");
    options.out = lrk::os::Stdio::pipe();
    options.in = lrk::os::Stdio::null();
    options.tie = c.tie;
    auto child = lrk::os::Process::spawn(options);
    ASSERT_TRUE(child);
    const auto lines = read_lines(*child->take_stdout());
    const std::string pid = std::to_string(child->id());
    auto has = [&](const std::string& l) {
      return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_EQ(has("pgid=" + pid), c.own_group);
    EXPECT_EQ(has("sid=" + pid), c.own_session);
    EXPECT_EQ(child->wait(), 0);
  }
}

TEST(Process, AProgramKilledOutrightTakesItsTiedChildAndEverythingItStartedAlong) {
  auto options = role_options("parent");
  options.out = lrk::os::Stdio::pipe();
  auto parent = lrk::os::Process::spawn(options);
  ASSERT_TRUE(parent);
  std::string line;
  ASSERT_TRUE(parent->take_stdout()->read_line(line));
  // The line reads "<child> <grandchild>", as the role wrote it.
  const auto space = line.find(' ');
  ASSERT_NE(space, std::string::npos) << line;
  const pid_t child = std::stoi(line.substr(0, space));
  const pid_t grandchild = std::stoi(line.substr(space + 1));
  // Proves the grandchild alive beforehand; otherwise the last check could pass without the kill
  // having done anything.
  ASSERT_FALSE(process_ended(grandchild));

  parent->kill_tree();
  EXPECT_EQ(parent->wait(), 128 + SIGKILL);
  // Both are descendants of the killed program and not children of this one, so there is nothing
  // to wait on and /proc is polled.
  EXPECT_TRUE(eventually([&] { return process_ended(child) && process_ended(grandchild); }));
}

// killall, pkill -x and a task manager pick processes by their name and command line. The
// guardian, a forked child of the program, must show neither of the program's, or a kill of the
// program by name would take the guardian along at the same moment and leave whatever the tied
// child started running.
TEST(Process, TheGuardianOfATiedChildGoesByANameAndCommandLineOfItsOwn) {
  auto options = role_options("sleep");
  options.out = lrk::os::Stdio::pipe();
  options.tie = lrk::os::ProcessTie::KillWithUs;
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child);
  std::string line;
  ASSERT_TRUE(child->take_stdout()->read_line(line));

  // The guardian is this program's only other child.
  std::vector<pid_t> others;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Besides processes, /proc holds entries such as "self" and "meminfo"; names that are not pure
    // digits are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = stat_fields(entry.path());
    if (!stat) continue;  // a process of the machine that went while it was being read
    std::istringstream fields(*stat);
    std::string state;
    pid_t parent = 0;
    // The text starts with the state letter and the parent's id, as in "S 1234 ...".
    fields >> state >> parent;
    const pid_t pid = std::stoi(name);
    if (parent == ::getpid() && pid != static_cast<pid_t>(child->id())) others.push_back(pid);
  }
  // A child that an earlier test left uncollected would be counted here as well, even as a zombie.
  ASSERT_EQ(others.size(), 1u);
  const fs::path guardian = "/proc/" + std::to_string(others[0]);
  const std::string own_name = read_text("/proc/self/comm");
  const std::string own_command = read_text("/proc/self/cmdline");
  std::string command = read_text(guardian / "cmdline");
  // Drops trailing zeros: "lrk-guardian" has 12 characters, so the erase begins at index 12. If
  // the text holds nothing but zeros, npos + 1 is 0 and everything goes.
  command.erase(command.find_last_not_of('\0') + 1);
  // The kernel ends comm with a line feed, hence the difference from the command line above.
  EXPECT_EQ(read_text(guardian / "comm"), "lrk-guardian\n");
  EXPECT_EQ(command, "lrk-guardian");
  // The renaming must stay within the guardian and leave this program's own name and command line
  // alone.
  EXPECT_NE(own_name, "lrk-guardian\n");
  EXPECT_EQ(own_command.find("lrk-guardian"), std::string::npos);

  child->kill_tree();
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
  EXPECT_TRUE(eventually([&] { return process_ended(others[0]); }));
}

TEST(Process, WhatATiedChildLeftBehindEndsOnceItIsWaitedFor) {
  auto options = role_options("leave");
  options.out = lrk::os::Stdio::pipe();
  options.tie = lrk::os::ProcessTie::KillWithUs;
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child);
  std::string line;
  ASSERT_TRUE(child->take_stdout()->read_line(line));
  const pid_t grandchild = std::stoi(line);
  // The child ended by itself with 0, so what follows comes from waiting for it and not from a
  // kill.
  EXPECT_EQ(child->wait(), 0);
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
}

TEST(Process, DroppingAChildTiedToUsEndsIt) {
  auto options = role_options("sleep");
  options.out = lrk::os::Stdio::pipe();
  options.tie = lrk::os::ProcessTie::KillWithUs;
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child);
  auto out = child->take_stdout();
  std::string line;
  ASSERT_TRUE(out->read_line(line));
  // Noted before the move, since the object is gone when the id is needed.
  const auto pid = static_cast<pid_t>(child->id());
  { auto dropped = std::move(*child); }
  // Asked once without polling: the child must have ended by the time the destructor returns.
  EXPECT_TRUE(process_ended(pid));
  EXPECT_FALSE(out->read_line(line));
}

TEST(Process, ExitNowEndsTiedChildrenFlushesAndLeavesDetachedOnes) {
  auto options = role_options("exit_now");
  options.out = lrk::os::Stdio::pipe();
  auto child = lrk::os::Process::spawn(options);
  ASSERT_TRUE(child);
  // The report ends when the role has exited, as its two children do not hold this pipe.
  const auto lines = read_lines(*child->take_stdout());
  EXPECT_EQ(child->wait(), 7);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(lines[0].starts_with("tied=") && lines[1].starts_with("detached="));
  // The offsets skip "tied=" (5 characters) and "detached=" (9).
  const auto tied = static_cast<pid_t>(std::stol(lines[0].substr(5)));
  const auto detached = static_cast<pid_t>(std::stol(lines[1].substr(9)));
  EXPECT_TRUE(eventually([&] { return process_ended(tied); }));
  // Looked at after the tied child has ended, so the clean-up has had its chance to hit the wrong
  // process. The detached one is then killed by hand, or it would sleep on after the test.
  EXPECT_FALSE(process_ended(detached));
  ::kill(detached, SIGKILL);
}

TEST(Process, CurrentProcessIdIsOurs) {
  EXPECT_EQ(lrk::os::current_process_id(), static_cast<std::uint32_t>(::getpid()));
}
