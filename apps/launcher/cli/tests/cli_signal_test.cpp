// lrk-cli under POSIX interrupt, termination and kill signals: the whole engine group ends with
// it, also when every process of its name is killed at once, and an interrupt ignored from the
// start stays ignored.
#include <signal.h>

#include <map>
#include <set>

#include "cli_process_fixture.hpp"

namespace {

using namespace lrk::testing::cli;

// The text of the run's build log, the only file in the logs folder.
std::string build_log_text(const fs::path& data) {
  for (const auto& entry : fs::directory_iterator(data / "logs")) return read_bytes(entry);
  return {};
}

// The engine and the helper it started, once the engine says it waits and the build log holds
// the lines it printed up to then, the last two being `tail`.
struct HangingEngine {
  long engine = 0;
  long helper = 0;
  std::string tail;
};

HangingEngine wait_for_hanging_engine(const fs::path& stderr_file, const fs::path& data) {
  HangingEngine found;
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return read_bytes(stderr_file).find("\nwaiting\n") != std::string::npos;
  })) << read_bytes(stderr_file);
  for (const auto& line : lines_of(read_bytes(stderr_file))) {
    if (line.starts_with("helper ")) found.helper = std::stol(line.substr(7));
  }
  // The helper's parent is the engine: field 4 of /proc/<pid>/stat.
  std::ifstream stat("/proc/" + std::to_string(found.helper) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string state;
  fields >> state >> found.engine;
  found.tail = "helper " + std::to_string(found.helper) + "\nwaiting\n";
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return build_log_text(data).ends_with(found.tail);
  })) << build_log_text(data);
  return found;
}

// What a process table shows of one process: its parent, name and command line.
struct ProcessEntry {
  long parent = 0;
  std::string name;
  std::string command;
};

// A file of /proc, or "" once its process has gone, even halfway through the reading.
std::string proc_text(const fs::path& file) {
  try {
    return read_bytes(file);
  } catch (const std::exception&) {
    return {};
  }
}

std::map<long, ProcessEntry> process_table() {
  std::map<long, ProcessEntry> table;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    ProcessEntry process;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    fields >> state >> process.parent;
    process.name = proc_text(entry.path() / "comm");
    if (process.name.ends_with('\n')) process.name.pop_back();
    process.command = proc_text(entry.path() / "cmdline");
    table[std::stol(id)] = process;
  }
  return table;
}

// Every process that descends from this test, by id.
std::set<long> own_descendants() {
  const auto table = process_table();
  std::set<long> found = {static_cast<long>(::getpid())};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [id, process] : table) {
      if (found.contains(process.parent) && found.insert(id).second) grew = true;
    }
  }
  found.erase(static_cast<long>(::getpid()));
  return found;
}

// What `killall -9 <name>` and `pkill -9 -x <name>` do, kept to this test's own processes (other
// tests run the same programs on the machine): every process whose name, or whose command
// line's program, is `name` gets SIGKILL, in the order of the ids. Returns those ids.
std::vector<long> kill_by_name(const std::string& name) {
  const auto own = own_descendants();
  std::vector<long> killed;
  for (const auto& [id, process] : process_table()) {
    if (!own.contains(id)) continue;
    const std::string program = process.command.substr(0, process.command.find('\0'));
    if (process.name == name.substr(0, 15) || fs::path(program).filename() == name) {
      killed.push_back(id);
    }
  }
  for (const long id : killed) ::kill(static_cast<pid_t>(id), SIGKILL);
  return killed;
}

// However the program ends, even killed outright, no process of the engine's group is left, and
// the build log already holds every line the engine printed before it fell quiet.
TEST_F(CliProcess, InterruptTerminationOrKillEndsTheWholeEngineGroup) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    fs::remove_all(data / "logs");
    Started started = start(
        {"prepare", "--game", package("sample-game-full.nup").string(), "--out", game.string()},
        {{"LRK_ENGINE_HANG_STAGE", "3"}, {"LRK_ENGINE_HANG_HELPER", "1"}});
    const HangingEngine engine = wait_for_hanging_engine(started.err, data);
    ASSERT_GT(engine.engine, 0);
    ASSERT_FALSE(lrk::testing::process_gone(engine.helper));

    ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), signal_number), 0);
    EXPECT_EQ(started.child.wait().value_or(-1), 128 + signal_number);
    EXPECT_TRUE(lrk::testing::eventually([&] {
      return lrk::testing::process_gone(engine.engine) && lrk::testing::process_gone(engine.helper);
    }));
    const std::string log = build_log_text(data);
    EXPECT_TRUE(log.starts_with("[1/6]")) << log;
    EXPECT_TRUE(log.ends_with(engine.tail)) << log;
    EXPECT_FALSE(fs::exists(marker));
  }
}

// Killing by name reaches every process of the program's name at once. The guardian that ends
// the engine's group when the program ends goes by a name of its own, so it survives such a kill
// and ends the engine and whatever the engine started.
TEST_F(CliProcess, KillingEveryProcessOfItsNameEndsTheWholeEngineGroup) {
  Started started =
      start({"prepare", "--game", package("sample-game-full.nup").string(), "--out", game.string()},
            {{"LRK_ENGINE_HANG_STAGE", "3"}, {"LRK_ENGINE_HANG_HELPER", "1"}});
  // A case that stops early must not leave the program building: ended, it ends the engine.
  struct EndOnExit {
    lrk::os::Process& program;
    ~EndOnExit() {
      program.kill_tree();
      (void)program.wait();
    }
  } end_on_exit{started.child};
  const HangingEngine engine = wait_for_hanging_engine(started.err, data);
  ASSERT_GT(engine.engine, 0);
  const auto before = own_descendants();
  ASSERT_TRUE(before.contains(engine.helper));

  const auto killed = kill_by_name(fs::path(LRK_CLI_PROGRAM).filename().string());
  EXPECT_EQ(killed, std::vector<long>{static_cast<long>(started.child.id())});
  EXPECT_EQ(started.child.wait().value_or(-1), 128 + SIGKILL);
  // Nothing that the program started is left: the engine, its helper, the guardian.
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return std::all_of(before.begin(), before.end(),
                       [](long id) { return lrk::testing::process_gone(id); });
  }));
  EXPECT_TRUE(lrk::testing::process_gone(engine.helper));
  const std::string log = build_log_text(data);
  EXPECT_TRUE(log.starts_with("[1/6]")) << log;
  EXPECT_TRUE(log.ends_with(engine.tail)) << log;
}

// A program started with Ctrl-C ignored (a shell's background job) keeps building through it.
TEST_F(CliProcess, AnIgnoredInterruptStaysIgnored) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
  Started started =
      start({"prepare", "--game", package("sample-game-full.nup").string(), "--out", game.string()},
            {{"LRK_ENGINE_HANG_STAGE", "3"}, {"LRK_ENGINE_HANG_HELPER", "1"}});
  ::sigaction(SIGINT, &previous, nullptr);
  const HangingEngine engine = wait_for_hanging_engine(started.err, data);

  ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), SIGINT), 0);
  const auto still_running = started.child.wait_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(still_running);
  EXPECT_FALSE(still_running->has_value());
  EXPECT_FALSE(lrk::testing::process_gone(engine.helper));

  ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), SIGTERM), 0);
  EXPECT_EQ(started.child.wait().value_or(-1), 128 + SIGTERM);
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return lrk::testing::process_gone(engine.engine) && lrk::testing::process_gone(engine.helper);
  }));
}

}  // namespace
