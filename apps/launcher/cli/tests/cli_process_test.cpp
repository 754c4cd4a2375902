// The built lrk-cli run as a process on the sample game's packages with the stand-in engine and
// game: standard output and error, exit codes, the readiness marker, launcher.json, and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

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
#include "lrk/nup/verify.hpp"
#include "lrk/os/process.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace {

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

std::vector<std::string> lines_of(const std::string& text) {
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

TEST_F(CliProcess, DispatchesByTheFirstWordAndRefusesWhatItCannotRun) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string u(usage);
  const Case cases[] = {
      {{}, 2, u},
      {{"cli"}, 2, u},
      {{"cli", "cli", "info"}, 2, u},
      {{"Info"}, 2, u},
      {{"build"}, 2, u},
      {{"--apply-update"}, 1, "Missing update staging directory\n"},
      {{"--apply-update", (temp / "missing").string(), "ignored"},
       1,
       "No such file or directory (os error 2)\n"},
      {{"cli", "--apply-update", "staging"}, 2, u},
      {{"verify"}, 2, u},
      {{"verify", "--game"}, 2, u},
      {{"cli", "prepare", "--game", "a.nup"}, 2, u},
      {{"prepare", "--out", "game"}, 2, u},
      {{"prepare", "--game", "a.nup", "--out="}, 2, u},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(CliProcess, InfoShowsVersionEngineAndDataFolder) {
  // An engine folder whose name needs escaping: a double quote and a tab.
  const fs::path engine = temp / "en\"gi\tne";
  write_file(engine / "bundle.json", "{}");
  const std::string expected = "version 0.1.1\nengine  Some(\"" + temp.path().string() +
                               "/en\\\"gi\\tne\")\ndata    " + data.string() + "\n";
  for (const auto& args : {std::vector<std::string>{"info"},
                           std::vector<std::string>{"cli", "info", "--out", "extra"}}) {
    const Outcome outcome = run(args, {{"LRK_ENGINE_DIR", engine.string()}});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(CliProcess, InfoShowsNoneWithoutAnEngineFolder) {
  // Outside the checkout nothing leads to the development engine.
  const fs::path program = temp / "bin" / "lrk-cli";
  fs::create_directories(program.parent_path());
  fs::copy_file(LRK_CLI_PROGRAM, program);
  const Outcome outcome =
      run({"info"}, {{"LRK_ENGINE_DIR", (temp / "nowhere").string()}}, std::nullopt, program);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(lines_of(outcome.out).at(1), "engine  None");
}

TEST_F(CliProcess, VerifyPrintsTheReportAndEndsWithItsVerdict) {
  const auto base = package("sample-game-base.nup").string();
  const auto update = package("sample-game-update.nup").string();
  const auto missing = (temp / "missing.nup").string();
  const auto error_of = [](const fs::path& base_path, std::optional<fs::path> update_path) {
    const auto report = lrk::nup::verify_game_files(base_path, update_path);
    EXPECT_FALSE(report);
    return report ? std::string() : report.error() + "\n";
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::optional<bool> ok;  // the report's verdict; none when no report is printed
    std::string err;
  };
  const Case cases[] = {
      {"base and update", {"verify", "--game", base, "--update", update}, 0, true, ""},
      {"relative to the current folder",
       {"cli", "verify", "--game=sample-game-full.nup"},
       0,
       true,
       ""},
      {"base alone", {"verify", "--game", base}, 3, false, ""},
      {"missing file", {"verify", "--game", missing}, 3, std::nullopt, error_of(missing, {})},
      {"empty update value",
       {"verify", "--game", base, "--update="},
       3,
       std::nullopt,
       error_of(base, fs::path())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.args, {}, s_packages->path());
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.err, c.err);
    if (!c.ok) {
      EXPECT_EQ(outcome.out, "");
      continue;
    }
    ASSERT_TRUE(outcome.out.starts_with(*c.ok ? "{\n  \"ok\": true,\n  \"title_id\": "
                                              : "{\n  \"ok\": false,\n  \"title_id\": "))
        << outcome.out;
    ASSERT_TRUE(outcome.out.ends_with("\n  ]\n}\n")) << outcome.out;
    const auto report = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(report["steps"].size(), 5u);
  }
}

// The whole road with relative paths: the check, the build with progress lines, the build
// recorded for the launcher with the pending settings applied, the marker, then the game started
// from the recorded folder and from --out.
TEST_F(CliProcess, PrepareBuildsRecordsTheBuildAndPlayStartsIt) {
  fs::create_directories(temp / "packages");
  for (const char* name :
       {"sample-game-base.nup", "sample-game-update.nup", "sample-game-other-title.nup"}) {
    fs::copy_file(package(name), temp / "packages" / name);
  }
  write_file(data / "sorel.pending.ini", "[frame rate]\nfps_limit = 120\n");
  write_file(marker, "left by an earlier build");
  const fs::path record = temp / "engine-run.json";

  const auto before = std::stoll(lrk::unix_timestamp());
  const Outcome outcome =
      run({"prepare", "--game", "packages/sample-game-base.nup", "--update",
           "packages/sample-game-update.nup", "--dlc=packages/sample-game-other-title.nup", "--out",
           "game", "--jobs=+2", "--resolution", "1280x720", "--unlock"},
          {{"LRK_ENGINE_RECORD_RUN", record.string()}});
  const auto after = std::stoll(lrk::unix_timestamp());
  ASSERT_EQ(outcome.code, 0) << outcome.err;

  // Progress: the check, rising build fractions, the end.
  const auto progress = lines_of(outcome.out);
  ASSERT_GE(progress.size(), 4u) << outcome.out;
  EXPECT_EQ(progress.front(), "progress 0.00 Checking your game file");
  EXPECT_EQ(progress.back(), "progress 1.000 Ready to play");
  const std::regex build_line(R"(progress (0\.\d{3}) (.*))");
  double last = -1;
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(progress[i], match, build_line)) << progress[i];
    const double fraction = std::stod(match[1]);
    EXPECT_TRUE(fraction >= last + 0.0045 || fraction == 0.0) << progress[i];
    last = fraction;
  }
  EXPECT_EQ(progress[1], "progress 0.000 Checking the game files");
  // The engine's own lines are the messages on standard error.
  const auto messages = lines_of(outcome.err);
  EXPECT_EQ(messages.front(), "[1/6] Checking the game files");
  EXPECT_TRUE(messages.back().starts_with("BUILD COMPLETE")) << outcome.err;

  // The marker, compact, from this run.
  std::smatch match;
  const std::string marker_text = read_bytes(marker);
  ASSERT_TRUE(std::regex_match(marker_text, match,
                               std::regex(R"re(\{"build":"(\d+)","version":"0\.1\.1"\})re")))
      << marker_text;
  EXPECT_GE(std::stoll(match[1]), before);
  EXPECT_LE(std::stoll(match[1]), after);
  EXPECT_FALSE(fs::exists(game / "lrk-ready.json.part"));

  // The engine and launcher.json got absolute paths, which the current folder no longer changes.
  const auto engine_run = nlohmann::json::parse(read_bytes(record));
  const std::vector<std::string> argv = engine_run["argv"];
  const auto after_option = [&](std::string_view name) {
    const auto at = std::find(argv.begin(), argv.end(), name);
    return at != argv.end() && at + 1 != argv.end() ? *(at + 1) : std::string("<absent>");
  };
  EXPECT_EQ(after_option("--nup"), (temp / "packages/sample-game-base.nup").string());
  EXPECT_EQ(after_option("--update-nup"), (temp / "packages/sample-game-update.nup").string());
  EXPECT_EQ(after_option("--dlc-nup"), (temp / "packages/sample-game-other-title.nup").string());
  EXPECT_EQ(after_option("--output"), game.string());
  EXPECT_EQ(after_option("--jobs"), "2");
  EXPECT_EQ(after_option("--resolution"), "1280x720");
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--unlock"), argv.end());

  const auto config = launcher_json();
  EXPECT_EQ(config["nup"], (temp / "packages/sample-game-base.nup").string());
  EXPECT_EQ(config["update_nup"], (temp / "packages/sample-game-update.nup").string());
  EXPECT_EQ(config["dlc_nup"], (temp / "packages/sample-game-other-title.nup").string());
  EXPECT_EQ(config["output"], game.string());
  // The pending settings went into the new build's own settings file.
  EXPECT_FALSE(fs::exists(data / "sorel.pending.ini"));
  EXPECT_NE(read_bytes(game / "work/build/sorel196608/sorel.ini").find("fps_limit = 120"),
            std::string::npos);

  // play: the recorded game folder, or --out in either form, from anywhere.
  const Outcome recorded = run({"play"}, {{"LRK_GAME_EXIT_CODE", "7"}}, data);
  EXPECT_EQ(recorded.code, 7) << recorded.err;
  EXPECT_EQ(recorded.out, "");
  EXPECT_EQ(run({"cli", "play", "--out=game"}, {{"LRK_GAME_EXIT_CODE", "9"}}).code, 9);
  EXPECT_EQ(run({"play", "--out", game.string()}).code, 0);
  const Outcome not_built = run({"play", "--out", "packages"});
  EXPECT_EQ(not_built.code, 64);
  EXPECT_EQ(not_built.err, "The game is not built yet: open Setup\n");
}

TEST_F(CliProcess, AMarkerThatCannotBeWrittenFailsAfterTheBuildIsRecorded) {
  write_file(data / "launcher.json",
             R"({"nup": "/old/base.nup", "update_nup": "/old/update.nup", "dlc_nup": null,)"
             R"( "output": null, "ui": {"language": "it", "close_on_play": false,)"
             R"( "check_updates": false, "jobs": 3, "rate_unlock": true}})");
  // A folder where the marker's part file goes makes its write fail.
  write_file(game / "lrk-ready.json.part" / "blocker", "");
  const auto full = package("sample-game-full.nup").string();

  // An empty update value means no update package: the full package builds alone.
  const Outcome outcome = run({"prepare", "--game", full, "--update=", "--out", game.string()});
  EXPECT_EQ(outcome.code, 4);
  EXPECT_TRUE(outcome.out.ends_with("\nprogress 1.000 Ready to play\n")) << outcome.out;
  EXPECT_TRUE(outcome.err.ends_with("\nCould not write " + marker.string() +
                                    ": Is a directory (os error 21)\n"))
      << outcome.err;
  EXPECT_FALSE(fs::exists(marker));

  const auto config = launcher_json();
  EXPECT_EQ(config["nup"], full);
  EXPECT_TRUE(config["update_nup"].is_null());
  EXPECT_EQ(config["output"], game.string());
  EXPECT_EQ(config["ui"]["language"], "it");
  EXPECT_EQ(config["ui"]["jobs"], 3);
}

TEST_F(CliProcess, PrepareRefusesABadJobCountBeforeTouchingAnything) {
  const auto base = package("sample-game-base.nup").string();
  for (const auto& jobs : std::vector<std::vector<std::string>>{{"--jobs", "9"},
                                                                {"--jobs", "-1"},
                                                                {"--jobs", " 8"},
                                                                {"--jobs=8a"},
                                                                {"--jobs="},
                                                                {"--jobs"}}) {
    SCOPED_TRACE(jobs.back());
    write_file(marker, "old");
    std::vector<std::string> args = {"prepare", "--game", base, "--out", game.string()};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "--jobs must be an integer from 0 to 8\n");
    EXPECT_EQ(read_bytes(marker), "old");
  }
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(CliProcess, PrepareStopsBeforeTheBuildOnPackagesItCannotUse) {
  const auto base = package("sample-game-base.nup");
  const auto missing = temp / "missing.nup";
  const auto report = lrk::nup::verify_game_files(base, std::nullopt);
  ASSERT_TRUE(report && !report->ok);
  std::string check_lines;
  for (const auto& step : report->steps) {
    if (!step.ok) check_lines += "check " + step.id + ": " + step.detail + "\n";
  }
  ASSERT_NE(check_lines, "");
  const auto unreadable = lrk::nup::verify_game_files(missing, std::nullopt);
  ASSERT_FALSE(unreadable);

  struct Case {
    std::string name;
    std::string game;
    bool marker_is_folder;
    int code;
    std::string out;
    std::string err;
  };
  const std::string checking = "progress 0.00 Checking your game file\n";
  const Case cases[] = {
      {"not the supported build", base.string(), false, 3, checking,
       check_lines + std::string(not_supported)},
      {"unreadable package", missing.string(), false, 3, checking, unreadable.error() + "\n"},
      {"marker cannot be removed", base.string(), true, 4, "",
       "Could not remove " + marker.string() + ": Is a directory (os error 21)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game);
    if (c.marker_is_folder) {
      fs::create_directories(marker);
    } else {
      write_file(marker, "old");
    }
    const Outcome outcome = run({"prepare", "--game", c.game, "--out", game.string()});
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(fs::exists(marker), c.marker_is_folder);
    EXPECT_FALSE(fs::exists(data / "launcher.json"));
  }
}

TEST_F(CliProcess, AFailedBuildEndsWithItsTextAndNoMarker) {
  const auto full = package("sample-game-full.nup").string();
  struct Case {
    std::string name;
    Env knobs;
    std::string last_line_start;
  };
  const Case cases[] = {
      {"engine error",
       {{"LRK_ENGINE_FAIL_STAGE", "2"}},
       "the stand-in engine was told to fail at stage 2"},
      {"completed but non-zero exit",
       {{"LRK_ENGINE_EXIT_CODE", "3"}},
       "The engine stopped (exit 3). Log: " + (data / "logs" / "prepare-").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(marker, "old");
    const Outcome outcome = run({"prepare", "--game", full, "--out", game.string()}, c.knobs);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(outcome.out.find("Ready to play"), std::string::npos) << outcome.out;
    EXPECT_TRUE(lines_of(outcome.err).back().starts_with(c.last_line_start)) << outcome.err;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(data / "launcher.json"));
  }
}

// The engine and the helper it started, once the engine says it waits.
struct HangingEngine {
  long engine = 0;
  long helper = 0;
};

HangingEngine wait_for_hanging_engine(const fs::path& stderr_file) {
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
  return found;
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
    const HangingEngine engine = wait_for_hanging_engine(started.err);
    ASSERT_GT(engine.engine, 0);
    ASSERT_FALSE(lrk::testing::process_gone(engine.helper));
    const auto log_text = [&] {
      for (const auto& entry : fs::directory_iterator(data / "logs")) return read_bytes(entry);
      return std::string();
    };
    const std::string helper_line = "helper " + std::to_string(engine.helper) + "\n";
    EXPECT_TRUE(lrk::testing::eventually([&] {
      return log_text().ends_with(helper_line + "waiting\n");
    })) << log_text();

    ASSERT_EQ(::kill(static_cast<pid_t>(started.child.id()), signal_number), 0);
    EXPECT_EQ(started.child.wait().value_or(-1), 128 + signal_number);
    EXPECT_TRUE(lrk::testing::eventually([&] {
      return lrk::testing::process_gone(engine.engine) && lrk::testing::process_gone(engine.helper);
    }));
    EXPECT_TRUE(log_text().starts_with("[1/6]")) << log_text();
    EXPECT_TRUE(log_text().ends_with(helper_line + "waiting\n"));
    EXPECT_FALSE(fs::exists(marker));
  }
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
  const HangingEngine engine = wait_for_hanging_engine(started.err);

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
