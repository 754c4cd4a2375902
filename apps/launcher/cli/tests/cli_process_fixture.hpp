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
#include <sstream>
#include <stdexcept>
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
#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing::cli {

namespace fs = std::filesystem;
using lrk::testing::read_bytes;
using lrk::testing::TempDir;
using lrk::testing::write_file;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view usage =
    "usage: lrk-cli verify --game <nup> [--update <nup>] | prepare --game <nup> --out <dir> "
    "[--update <nup>] [--dlc <nup>] [--jobs N] [--resolution WxH] [--unlock] | play "
    "[--out <dir>] | info\n";
constexpr std::string_view not_supported =
    "This is not the supported build: the base game and update 3.0.0 (NCM 196608) are needed.\n";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_packages = std::make_unique<TempDir>();
    lrk::testing::write_sample_packages(s_packages->path());
  }
  static void TearDownTestSuite() { s_packages.reset(); }

  static fs::path package(std::string_view name) { return s_packages->path() / name; }

  // A started lrk-cli whose standard streams go to files in the test's folder.
  struct Started {
    lrk::os::Process child;
    fs::path out;
    fs::path err;
  };

  Started start(std::vector<std::string> args, const Env& extra = {},
                std::optional<fs::path> cwd = std::nullopt, fs::path program = LRK_CLI_PROGRAM) {
    const int n = m_runs++;
    const fs::path out_path = temp / ("stdout-" + std::to_string(n));
    const fs::path err_path = temp / ("stderr-" + std::to_string(n));
    auto out = lrk::os::OutputFile::create(out_path);
    auto err = lrk::os::OutputFile::create(err_path);
    if (!out || !err) throw std::runtime_error("cannot create the output files");
    lrk::os::SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    options.working_dir = cwd.value_or(temp.path());
    // Only what a test asks for reaches the program and the engine and game it starts.
    options.env_remove = {"LRK_DATA_DIR", "LRK_ENGINE_DIR", "XDG_DATA_HOME",
                          "GANTRY_MODE",  "GANTRY",         "LRK_UPDATE_ERROR"};
    for (const char* knob : {"FAIL_STAGE", "HANG_STAGE", "HANG_HELPER", "DELAY_MS", "COUNTER_LINES",
                             "STDOUT", "STDERR", "NO_COMPLETE", "EXIT_CODE", "RECORD_RUN"}) {
      options.env_remove.push_back(std::string("LRK_ENGINE_") + knob);
    }
    options.env_set = {{"LRK_DATA_DIR", data.string()},
                       {"LRK_ENGINE_DIR", lrk::testing::engine_bundle().string()},
                       {"LRK_GAME_RUN_MS", "10"}};
    options.env_set.insert(options.env_set.end(), extra.begin(), extra.end());
    options.in = lrk::os::Stdio::null();
    options.out = lrk::os::Stdio::file(*out);
    options.err = lrk::os::Stdio::file(*err);
    auto child = lrk::os::Process::spawn(options);
    if (!child) throw std::runtime_error("cannot start lrk-cli: " + child.error().message());
    return {std::move(*child), out_path, err_path};
  }

  Outcome run(std::vector<std::string> args, const Env& extra = {},
              std::optional<fs::path> cwd = std::nullopt, fs::path program = LRK_CLI_PROGRAM) {
    Started started = start(std::move(args), extra, std::move(cwd), std::move(program));
    const auto code = started.child.wait();
    EXPECT_TRUE(code);
    return {code.value_or(-1), read_bytes(started.out), read_bytes(started.err)};
  }

  nlohmann::json launcher_json() const {
    return nlohmann::json::parse(read_bytes(data / "launcher.json"));
  }

  TempDir temp;
  fs::path data = temp / "data";
  fs::path game = temp / "game";
  fs::path marker = game / "lrk-ready.json";

  static inline std::unique_ptr<TempDir> s_packages;

 private:
  int m_runs = 0;
};

}  // namespace lrk::testing::cli
