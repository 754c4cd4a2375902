// The built lrk-cli run as a process on the sample game's packages with the stand-in engine and
// game: standard output and error, exit codes, the readiness marker and launcher.json.
#include <cctype>

#include "cli_process_fixture.hpp"
#include "lrk/base/text.hpp"

namespace {

using namespace lrk::testing::cli;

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
  // An engine folder whose name needs escaping: a double quote and a tab. Windows names cannot
  // hold either; there the backslashes between the path's names are what needs escaping.
  const bool windows = !lrk::names::exe_suffix.empty();
  const fs::path engine = temp / (windows ? "en gine" : "en\"gi\tne");
  write_file(engine / "bundle.json", "{}");
  std::string shown = temp.path().string() + "/en\\\"gi\\tne";
  if (windows) {
    shown.clear();
    for (const char c : engine.string())
      shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  const std::string expected =
      "version 0.1.1\nengine  Some(\"" + shown + "\")\ndata    " + data.string() + "\n";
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
  // Under Wine the engine's Python is a host program: the stand-in python.exe hands it the host
  // path that Wine maps a drive path to (".../dosdevices/c:/users/..."), mapped back here. A path
  // that was not absolute reaches the engine unmapped and is shown as it came.
  const bool windows = !lrk::names::exe_suffix.empty();
  const auto engine_path = [&](std::string_view name) {
    std::string path = after_option(name);
    constexpr std::string_view drives = "/dosdevices/";
    const auto at = path.find(drives);
    if (!windows || !path.starts_with('/') || at == std::string::npos) return path;
    path.erase(0, at + drives.size());
    if (path.size() < 2 || path[1] != ':') return path;
    path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  const fs::path packages = temp / "packages";
  EXPECT_EQ(engine_path("--nup"), (packages / "sample-game-base.nup").string());
  EXPECT_EQ(engine_path("--update-nup"), (packages / "sample-game-update.nup").string());
  EXPECT_EQ(engine_path("--dlc-nup"), (packages / "sample-game-other-title.nup").string());
  EXPECT_EQ(engine_path("--output"), game.string());
  EXPECT_EQ(after_option("--jobs"), "2");
  EXPECT_EQ(after_option("--resolution"), "1280x720");
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--unlock"), argv.end());

  const auto config = launcher_json();
  EXPECT_EQ(config["nup"], (packages / "sample-game-base.nup").string());
  EXPECT_EQ(config["update_nup"], (packages / "sample-game-update.nup").string());
  EXPECT_EQ(config["dlc_nup"], (packages / "sample-game-other-title.nup").string());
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
  // The system's own text for writing over a folder ("Is a directory (os error 21)" on Linux).
  const auto refused = lrk::os::write_file_synced(game / "lrk-ready.json.part", "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(outcome.err.ends_with("\nCould not write " + marker.string() + ": " +
                                    lrk::io_error_text(refused.error()) + "\n"))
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

// A path that is not text would be recorded in launcher.json under another name, and the build
// could never be played: refused before anything is touched, naming the argument.
TEST_F(CliProcess, PathsThatAreNotTextAreRefusedBeforeAnyWork) {
  if (!lrk::names::exe_suffix.empty()) {
    GTEST_SKIP() << "a Windows command line is UTF-16: its names that are not text (unpaired "
                    "surrogates) cannot be passed from here; the headless start covers them";
  }
  const std::string full = package("sample-game-full.nup").string();
  const std::string bad = "\xE9";
  const fs::path bad_package = temp / ("base" + bad + ".nup");
  fs::copy_file(full, bad_package);
  const fs::path bad_folder = temp / ("d" + bad);
  fs::create_directories(bad_folder);
  const std::string fffd = "\xEF\xBF\xBD";
  const auto refusal = [&](std::string_view option, const fs::path& path) {
    return "The path given with " + std::string(option) +
           " cannot be used because it is not UTF-8 text: " + lrk::path_text(path) + "\n";
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path cwd;
    std::string err;
  };
  const Case cases[] = {
      {"out",
       {"prepare", "--game", full, "--out", (temp / ("o" + bad + "ut")).string()},
       temp.path(),
       refusal("--out", temp / ("o" + bad + "ut"))},
      {"game",
       {"prepare", "--game", bad_package.string(), "--out", game.string()},
       temp.path(),
       refusal("--game", bad_package)},
      {"update",
       {"prepare", "--game", full, "--update", bad_package.string(), "--out", game.string()},
       temp.path(),
       refusal("--update", bad_package)},
      {"dlc",
       {"prepare", "--game", full, "--dlc=" + bad_package.string(), "--out", game.string()},
       temp.path(),
       refusal("--dlc", bad_package)},
      // A relative folder is made absolute against a current folder that is not text.
      {"relative out",
       {"prepare", "--game", full, "--out", "game"},
       bad_folder,
       refusal("--out", bad_folder / "game")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(marker, "old");
    const Outcome outcome = run(c.args, {}, c.cwd);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_NE(c.err.find(fffd), std::string::npos);
    EXPECT_EQ(read_bytes(marker), "old");
  }
  EXPECT_FALSE(fs::exists(temp / ("o" + bad + "ut")));
  EXPECT_FALSE(fs::exists(bad_folder / "game"));
  EXPECT_FALSE(fs::exists(data / "launcher.json"));

  // play: the headless start's refusal, with its exit code and last-error.log.
  const Outcome played = run({"play", "--out", bad_folder.string()});
  EXPECT_EQ(played.code, 1);
  EXPECT_EQ(played.err, refusal("--out", bad_folder));
  EXPECT_EQ(read_bytes(data / "logs" / "last-error.log") + "\n", refusal("--out", bad_folder));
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

// A second lrk-cli (or launcher) building into the same game folder would write it together with
// the first. It is refused while the first runs, and the folder is free again once the first
// program has ended, here killed outright.
TEST_F(CliProcess, ASecondBuildIntoTheSameFolderIsRefusedWhileTheFirstRuns) {
  const std::vector<std::string> args = {"prepare", "--game",
                                         package("sample-game-full.nup").string(), "--out",
                                         game.string()};
  Started first = start(args, {{"LRK_ENGINE_HANG_STAGE", "3"}});
  EXPECT_TRUE(lrk::testing::eventually([&] {
    return read_bytes(first.err).find("\nwaiting\n") != std::string::npos;
  })) << read_bytes(first.err);

  const Outcome second = run(args);
  first.child.kill_tree();
  (void)first.child.wait();
  EXPECT_EQ(second.code, 4);
  EXPECT_EQ(second.out, "progress 0.00 Checking your game file\n");
  EXPECT_EQ(second.err, "A build is already running\n");
  EXPECT_FALSE(fs::exists(data / "launcher.json"));

  const Outcome third = run(args);
  EXPECT_EQ(third.code, 0) << third.err;
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
