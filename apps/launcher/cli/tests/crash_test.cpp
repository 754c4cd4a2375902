// The files the programs rewrite, each through its own writer, killed outright at random
// moments: a child (this test program started again) rewrites them in turn, alternating two
// contents, until it is killed; after every kill each file holds one of the two contents whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lrk/base/atomic_file.hpp"
#include "lrk/cli/commands.hpp"
#include "lrk/config/config.hpp"
#include "lrk/ini/ini.hpp"
#include "lrk/os/process.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/update/install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* folder_variable = "LRK_CRASH_TEST_FOLDER";

// The two versions every file alternates between. Large enough that writing one takes about as
// long as flushing it to the disk, so that kills land inside writes too.
lrk::Config config_of(char tag) {
  lrk::Config config;
  config.nup = std::string(128 << 10, tag);
  config.output = std::string(1000, tag);
  return config;
}

lrk::ini::IniDoc ini_of(char tag, std::string_view section) {
  std::string text = "[" + std::string(section) + "]\n";
  for (int i = 0; i < 4000; ++i) {
    text += "key" + std::to_string(i) + " = " + tag + std::string(30, 'v') + "\n";
  }
  return lrk::ini::ini_parse(text);
}

lrk::update::Plan plan_of(char tag) {
  return {fs::path("/release") / std::string(10000, tag), tag == 'a' ? 1u : 2u};
}

std::string build_time_of(char tag) { return tag == 'a' ? "1700000000" : "1800000000"; }

// One version of every file, as the programs hold it before writing.
struct Version {
  explicit Version(char t)
      : tag(t),
        config(config_of(t)),
        game(ini_of(t, "Game")),
        pending(ini_of(t, "Pending")),
        plan(plan_of(t)) {}
  char tag;
  lrk::Config config;
  lrk::ini::IniDoc game;
  lrk::ini::IniDoc pending;
  lrk::update::Plan plan;
};

// Writes every file once, through the programs' own writers.
bool write_all(const fs::path& folder, const Version& v) {
  return lrk::save_config(folder, v.config) &&
         lrk::ini::ini_save(v.game, folder / "sorel.ini") &&
         lrk::ini::ini_save(v.pending, folder / "sorel.pending.ini") &&
         lrk::cli::write_ready_marker(folder / lrk::cli::ready_marker_name, build_time_of(v.tag)) &&
         lrk::update::save_plan(folder, v.plan);
}

// The child side: runs before main() when the variable is set, rewrites until it is killed.
const bool writer_ran = [] {
  const char* folder = std::getenv(folder_variable);
  if (folder == nullptr) return false;
  const std::array<Version, 2> versions = {Version('b'), Version('a')};
  const char started = '\n';
  if (::write(1, &started, 1) != 1) ::_exit(2);
  for (unsigned round = 0;; ++round) {
    if (!write_all(folder, versions[round % 2])) ::_exit(3);
  }
}();

struct Expected {
  std::string name;
  std::array<std::string, 2> versions;
};

std::vector<Expected> expected_files() {
  std::vector<Expected> files = {
      {"launcher.json", {}}, {"sorel.ini", {}}, {"sorel.pending.ini", {}},
      {std::string(lrk::cli::ready_marker_name), {}}, {"plan.json", {}}};
  for (std::size_t v = 0; v < 2; ++v) {
    const char tag = v == 0 ? 'a' : 'b';
    files[0].versions[v] = lrk::config_to_json_text(config_of(tag));
    files[1].versions[v] = lrk::ini::ini_text(ini_of(tag, "Game"));
    files[2].versions[v] = lrk::ini::ini_text(ini_of(tag, "Pending"));
    files[3].versions[v] = lrk::cli::ready_marker(build_time_of(tag));
    files[4].versions[v] = *lrk::update::write_plan(plan_of(tag));
  }
  return files;
}

TEST(KilledWriter, EveryFileReadsWholeOldOrWholeNewAfterEachKill) {
  ASSERT_FALSE(writer_ran);
  lrk::testing::TempDir temp;
  const std::array<Version, 2> versions = {Version('b'), Version('a')};
  // One round of writes, timed, so that the kills spread over whole rounds.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(write_all(temp.path(), versions[0]));
  ASSERT_TRUE(write_all(temp.path(), versions[1]));
  const auto round = (std::chrono::steady_clock::now() - before) / 2;
  const auto files = expected_files();

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pause_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(round * 3 / 2).count());
  const auto deadline = std::chrono::steady_clock::now() + 45s;
  int kills = 0;
  while (kills < 300 && std::chrono::steady_clock::now() < deadline) {
    lrk::os::SpawnOptions options;
    options.program = fs::read_symlink("/proc/self/exe");
    options.env_set = {{folder_variable, temp.path().string()}};
    options.in = lrk::os::Stdio::null();
    options.out = lrk::os::Stdio::pipe();
    auto child = lrk::os::Process::spawn(options);
    ASSERT_TRUE(child) << child.error().message();
    std::string line;
    ASSERT_TRUE(child->take_stdout()->read_line(line));
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    child->kill_tree();
    ASSERT_EQ(child->wait().value_or(-1), 128 + SIGKILL) << "the writer failed on its own";
    ++kills;

    for (const Expected& file : files) {
      const auto text = lrk::read_file(temp.path() / file.name);
      ASSERT_TRUE(text) << file.name << " after kill " << kills << ": " << text.error();
      ASSERT_TRUE(*text == file.versions[0] || *text == file.versions[1])
          << file.name << " torn after kill " << kills << " (" << text->size() << " bytes)";
    }
  }
  RecordProperty("kills", kills);
  EXPECT_GT(kills, 0);
}

}  // namespace
