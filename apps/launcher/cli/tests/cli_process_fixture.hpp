// lrk-cli run as a process for tests: its standard streams in files, the sample packages, and a
// data folder and engine of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lrk/base/clock.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/nup/verify.hpp"
#include "lrk/os/file.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "lrk/testing/captured_process.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing::cli {

namespace fs = std::filesystem;
using lrk::testing::read_bytes;
using lrk::testing::TempDir;
using lrk::testing::write_file;
using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the built lrk-cli as a child process and hands its exit code and captured streams to the
// test. The sample packages are written once and shared by the suite, while each test has its own
// temporary folder holding the data folder, the game folder and the captured output. start
// prepares the environment and returns a running child, for tests that must act while it works;
// run is start followed by waiting for the end.
constexpr std::string_view usage =
    "usage: lrk-cli verify --game <nup> [--update <nup>] | prepare --game <nup> --out <dir> "
    "[--update <nup>] [--dlc <nup>] [--jobs N] [--resolution WxH] [--unlock] | play "
    "[--out <dir>] | info\n";
// Both texts end in the line feed that write_line adds, and must change together with the
// program's wording.
constexpr std::string_view not_supported =
    "This is not the supported build: the base game and update 3.0.0 (NCM 196608) are needed.\n";

using lrk::testing::lines_of;
using lrk::testing::Outcome;

class CliProcess : public ::testing::Test {
 protected:
  // Shared by all tests of the suite, so a test that wants to alter a package has to work on a
  // copy.
  static void SetUpTestSuite() {
    s_packages = std::make_unique<TempDir>();
    lrk::testing::write_sample_packages(s_packages->path());
  }
  static void TearDownTestSuite() { s_packages.reset(); }

  static fs::path package(std::string_view name) { return s_packages->path() / name; }

  // A started lrk-cli whose standard streams go to files in the test's folder.
  using Started = lrk::testing::CapturedChild;

  Started start(std::vector<std::string> args, const Env& extra = {},
                std::optional<fs::path> cwd = std::nullopt, fs::path program = LRK_CLI_PROGRAM) {
    lrk::os::SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    // By default relative arguments resolve in the test's folder, so "--out game" names the same
    // folder as the member `game`.
    options.working_dir = cwd.value_or(temp.path());
    // Only what a test asks for reaches the program and the engine and game it starts.
    options.env_remove = {"LRK_DATA_DIR", "LRK_ENGINE_DIR", "XDG_DATA_HOME",
                          "GANTRY_MODE",  "GANTRY",         "LRK_UPDATE_ERROR"};
    // Each name gets the prefix, as in LRK_ENGINE_FAIL_STAGE, so a value set in the developer's
    // shell cannot change a result.
    for (const char* knob : {"FAIL_STAGE", "HANG_STAGE", "HANG_HELPER", "DELAY_MS", "COUNTER_LINES",
                             "STDOUT", "STDERR", "NO_COMPLETE", "EXIT_CODE", "RECORD_RUN"}) {
      options.env_remove.push_back(std::string("LRK_ENGINE_") + knob);
    }
    options.env_set = {{"LRK_DATA_DIR", data.string()},
                       {"LRK_ENGINE_DIR", lrk::testing::engine_bundle().string()},
                       {"LRK_GAME_RUN_MS", "10"}};
    // Comes after the defaults because tests pass their own LRK_ENGINE_DIR and count on the later
    // entry winning. Names removed above may be set again here.
    options.env_set.insert(options.env_set.end(), extra.begin(), extra.end());
    // A new number for each start keeps the streams of two children apart, even when both run at
    // once.
    return lrk::testing::start_captured(std::move(options), temp.path(), m_runs++);
  }

  Outcome run(std::vector<std::string> args, const Env& extra = {},
              std::optional<fs::path> cwd = std::nullopt, fs::path program = LRK_CLI_PROGRAM) {
    Started started = start(std::move(args), extra, std::move(cwd), std::move(program));
    return lrk::testing::finish_captured(started);
  }

  nlohmann::json launcher_json() const {
    return nlohmann::json::parse(read_bytes(data / "launcher.json"));
  }

  // Declaration order matters: data and game are built from temp, and marker from game.
  TempDir temp;
  fs::path data = temp / "data";
  fs::path game = temp / "game";
  fs::path marker = game / "lrk-ready.json";

  // Null outside the span between suite set-up and tear-down, so package() must not be called
  // there.
  static inline std::unique_ptr<TempDir> s_packages;

 private:
  int m_runs = 0;
};

}  // namespace lrk::testing::cli
