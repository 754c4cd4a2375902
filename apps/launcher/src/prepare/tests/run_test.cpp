// Real build runs: the stand-in engine builds the sample game's packages; knobs of the engine
// make it fail, hang or flood so that every outcome rule runs against a real process.
#include "lrk/prepare/run.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "lrk/base/clock.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/nup/contents.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::PrepareEvent;
using lrk::testing::EventRecorder;
using lrk::testing::ScopedEnv;
using Kind = PrepareEvent::Kind;

// Each test starts from a request with a base package and an update, but no DLC and no unlock, and
// changes what it needs. All paths lie in the test's own temporary folder.
class RunPrepareTest : public ::testing::Test {
 protected:
  RunPrepareTest() : packages(lrk::testing::write_sample_packages(temp / "packages")) {
    request.paths = lrk::testing::test_paths(temp.path());
    request.nup = packages.base;
    request.update_nup = packages.update;
    request.output = temp / "game";
    request.resolution = "2560x1440";
    request.jobs = 3;
  }

  // Serves tests with a single run in the default data folder; a second log there is reported as a
  // failure. With no log it returns an empty path, so the caller's comparison fails instead of
  // reading front() of an empty vector.
  fs::path only_build_log() {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(temp / "data" / "logs")) {
      logs.push_back(entry.path());
    }
    EXPECT_EQ(logs.size(), 1u);
    return logs.empty() ? fs::path() : logs.front();
  }

  // Keeps order and repeats, so comparing with a one-element list proves both which final event
  // came and that no second one followed.
  std::vector<Kind> final_kinds(const std::vector<PrepareEvent>& events) {
    std::vector<Kind> kinds;
    for (const auto& event : events) {
      if (event.kind == Kind::Done || event.kind == Kind::Cancelled || event.kind == Kind::Error) {
        kinds.push_back(event.kind);
      }
    }
    return kinds;
  }

  // Has to stay the first member: members are initialised in declaration order, and the packages
  // are written inside this folder.
  lrk::testing::TempDir temp;
  lrk::testing::SamplePackages packages;
  lrk::prepare::PrepareRequest request;
  // Shared between the test and the thread that runs the build: pid is nonzero while an engine
  // runs and 0 otherwise, and cancel() acts on that engine.
  lrk::prepare::PrepareJob job;
  EventRecorder recorder;
  ScopedEnv env;
};

nlohmann::json read_json(const fs::path& path) {
  return nlohmann::json::parse(lrk::testing::read_bytes(path));
}

// Returns the object in the shape the build record uses, so the two can be compared whole.
nlohmann::json identity_of(const fs::path& package) {
  auto file = lrk::nup::open_nup(package);
  EXPECT_TRUE(file);
  const auto identity = lrk::nup::nup_identity(*file);
  return {{"header", identity.header}, {"toc", identity.toc}, {"size", identity.size}};
}

TEST_F(RunPrepareTest, BuildsTheSampleGame) {
  request.dlc_nup = packages.other;
  request.unlock = true;
  // Has to be set before the run, since the engine reads it from the environment it inherits. It
  // names the file in which the engine notes its arguments, folder, environment and flags.
  env.set("LRK_ENGINE_RECORD_RUN", (temp / "run.json").string());
  const auto result = lrk::prepare::run_prepare(request, job, recorder.sink());
  ASSERT_TRUE(result) << result.error();

  const auto events = recorder.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, Kind::Progress);
  EXPECT_EQ(events.front().stage, 1u);
  EXPECT_EQ(events.front().fraction, 0.0);
  EXPECT_EQ(final_kinds(events), std::vector<Kind>{Kind::Done});
  EXPECT_EQ(events.back().kind, Kind::Done);
  EXPECT_EQ(events.back().fraction, 1.0);
  EXPECT_GT(events.back().elapsed_s.value(), 0.0);
  // Every stage is reported, in order, the DLC stage included.
  std::vector<std::uint32_t> stages;
  for (const auto& event : events) {
    // Collapses neighbouring reports of one stage: 1, 1, 2, 3, 3 becomes 1, 2, 3. A step back to
    // an earlier stage would add an entry and fail the comparison below.
    if (event.kind == Kind::Progress && (stages.empty() || stages.back() != *event.stage)) {
      stages.push_back(*event.stage);
    }
  }
  EXPECT_EQ(stages, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  // The job has let go of the engine by the time run_prepare returns, so its pid cannot be
  // mistaken for a running one.
  EXPECT_EQ(job.pid.load(), 0u);
  EXPECT_FALSE(job.cancel_flag.load());

  // The engine's command line, folder and environment.
  const auto run = read_json(temp / "run.json");
  const fs::path engine = lrk::testing::engine_bundle();
  // The order is part of the check: the options with fixed places come first, then the ones that
  // depend on the request, which are unlock, update and DLC.
  EXPECT_EQ(run["argv"],
            (std::vector<std::string>{
                "build", "--bundle", engine.string(), "--nup", packages.base.string(), "--output",
                (temp / "game").string(), "--jobs", "3", "--resolution", "2560x1440", "--unlock",
                "--update-nup", packages.update.string(), "--dlc-nup", packages.other.string()}));
  // A process sees its working folder with symbolic links resolved, so the expected path is
  // resolved too.
  EXPECT_EQ(fs::path(run["cwd"].get<std::string>()), fs::canonical(engine));
  EXPECT_EQ(run["env"]["PYTHONUTF8"], "1");
  EXPECT_EQ(run["env"]["PYTHONNOUSERSITE"], "1");
  // With this flag Python ignores the PYTHON variables for itself. They are still in the
  // environment checked above, where processes started by the engine can inherit them.
  EXPECT_EQ(run["flags"]["ignore_environment"], 1);
  EXPECT_EQ(run["flags"]["no_user_site"], 1);
  // The recorded arguments begin at "build", so the script's path is checked in the argument list
  // itself, where it is the third element.
  EXPECT_EQ(lrk::prepare::engine_arguments(request, engine)[2],
            (engine / "source" / "compiler" / "backend.py").string());

  // The build record carries the identities this system's own reader computes.
  const auto record = read_json(temp / "game" / "sorel-compiler.json");
  EXPECT_EQ(record["status"], "complete");
  EXPECT_EQ(record["nup"], packages.base.string());
  EXPECT_EQ(record["update_nup"], packages.update.string());
  EXPECT_EQ(record["rate_unlock"], true);
  auto expected_identity = identity_of(packages.base);
  // The update's identity is nested in the base package's. The comparison covers the whole object,
  // so it also shows that the DLC of this run adds nothing to it.
  expected_identity["update"] = identity_of(packages.update);
  EXPECT_EQ(record["nup_identity"], expected_identity);

  // The build folder, and the update's code unpacked byte for byte.
  const fs::path build = temp / "game" / "work" / "build" / "sorel196608";
  EXPECT_TRUE(lrk::is_file(build / lrk::names::sorel_exe));
  EXPECT_TRUE(lrk::is_file(build / lrk::names::xlate_folder / lrk::names::fenn_xlate_exe));
  EXPECT_NE(lrk::testing::read_bytes(build / "sorel.ini").find("output_res = 2560x1440"),
            std::string::npos);
  auto update = lrk::nup::open_nup(packages.update);
  ASSERT_TRUE(update);
  // The expected bytes come from the update, not the base package: the update's code has to win in
  // the unpacked folder.
  for (const auto& package : update->packages) {
    if (package.kind != 1 || !package.exefs_folder) continue;
    auto main = lrk::nup::find_in_folder(*update, *package.exefs_folder, "main");
    // Two separate questions: whether the lookup worked, and whether it found an entry. Both need
    // a yes before the entry is read.
    ASSERT_TRUE(main && *main);
    auto bytes = lrk::nup::read_entry_content(*update, **main);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(lrk::testing::read_bytes(temp / "game" / "work" / "game" / "exefs" / "main"),
              std::string(bytes->begin(), bytes->end()));
  }

  // The build log holds every standard-output line, in order.
  const std::string log = lrk::testing::read_bytes(only_build_log());
  EXPECT_TRUE(only_build_log().filename().string().starts_with("prepare-"));
  std::size_t at = 0;
  const auto lines = recorder.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("BUILD COMPLETE"));
  for (const auto& line : lines) {
    // Each search starts where the previous line was found, so a line logged too early is not
    // found. Text between two matches is allowed, because the log also takes the error stream.
    at = log.find(line + "\n", at);
    ASSERT_NE(at, std::string::npos) << line;
  }
}

// These checks come before anything is written for the run: a refused request gives a single error
// event and leaves no logs folder behind.
TEST(RunPrepareChecks, FailBeforeTheEngineWithOneEvent) {
  lrk::testing::TempDir temp;
  lrk::testing::write_file(temp / "base.nup", "not checked before the engine runs");
  lrk::testing::write_file(temp / "bare-engine" / "bundle.json", "{}");
  struct Case {
    std::string name;
    std::optional<fs::path> engine;
    fs::path nup;
    std::string text;
  };
  // The bare engine has its bundle.json but no interpreter, so it gets past the first check and
  // fails the second, whose message names the full path.
  const fs::path bare_python = temp / "bare-engine" / lrk::names::engine_python;
  const Case cases[] = {
      {"no engine", std::nullopt, temp / "base.nup", "The engine is missing: reinstall Larkspur"},
      {"no interpreter", temp / "bare-engine", temp / "base.nup",
       "The engine is incomplete (" + bare_python.string() + " is missing): reinstall Larkspur"},
      {"no package", lrk::testing::engine_bundle(), temp / "missing.nup",
       "Game file not found: " + (temp / "missing.nup").string()},
      {"package is a folder", lrk::testing::engine_bundle(), temp / "bare-engine",
       "Game file not found: " + (temp / "bare-engine").string()},
  };
  // Job and recorder are new for each row, so the count of one event belongs to that row alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lrk::prepare::PrepareRequest request;
    request.paths = lrk::testing::test_paths(temp.path());
    request.paths.engine_dir = c.engine;
    request.nup = c.nup;
    request.output = temp / "game";
    lrk::prepare::PrepareJob job;
    EventRecorder recorder;
    const auto result = lrk::prepare::run_prepare(request, job, recorder.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Error);
    EXPECT_EQ(events[0].text, c.text);
    // No stage is set because the run ends before its first progress report.
    EXPECT_FALSE(events[0].stage);
    EXPECT_FALSE(fs::exists(temp / "data" / "logs"));
  }
}

// Failures after the first checks and before the engine runs: each ends the run with its text as
// the one event, without a stage, and no engine is started.
TEST_F(RunPrepareTest, FailuresOnTheWayToTheEngineEndTheRunWithTheirText) {
  // Builds the expected text from the error code with the program's own function, so the table
  // does not depend on the system's wording.
  const auto os_text = [](int code) {
    return lrk::io_error_text(std::error_code(code, std::system_category()));
  };
  const fs::path pending = temp / "data" / lrk::names::sorel_pending_ini;
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // A predicate instead of a text, because some rows can fix only the shape of the message and
    // not the error code in it.
    std::function<bool(const std::string&)> is_text;
  };
  const auto exactly = [](std::string text) {
    // Copies the text into the predicate, which stays in the table after the argument is gone.
    return [text](const std::string& got) { return got == text; };
  };
  // Accepts any system error by its shape: " (os error " somewhere and a closing bracket at the
  // end.
  const auto io_text = [](const std::string& got) {
    return got.ends_with(")") && got.find(" (os error ") != std::string::npos;
  };
  const Case cases[] = {
      {"game folder is a file",
       [&] { lrk::testing::write_file(temp / "game", "x"); },
       [&](const std::string& got) {
         return got.starts_with("Could not create the game folder " + (temp / "game").string() +
                                ": ") &&
                io_text(got);
       }},
      {"lock is a folder",
       [&] { lrk::testing::make_folder(temp / "game" / lrk::names::build_lock); },
       exactly("Could not lock the game folder " + (temp / "game").string() + ": " +
               os_text(EISDIR))},
      {"settings carry-over",
       [&] {
         // The carry-over needs settings of an earlier build, so this file has to exist. The
         // pending file's place is then taken by a folder, which opens but cannot be read as a
         // file.
         lrk::testing::write_file(temp / "game" / "work" / "build" / "sorel196608" / "sorel.ini",
                                  "fullscreen = 1\n");
         lrk::testing::make_folder(pending);
       },
       exactly(pending.string() + " could not be read (" + os_text(EISDIR) +
               "): nothing was changed")},
      {"logs folder is a file",
       [&] { lrk::testing::write_file(temp / "data" / "logs", "x"); }, io_text},
      {"build log is a folder",
       [&] {
         // Every name the log can take in the next minutes.
         const auto now = std::stoll(lrk::unix_timestamp());
         // The log's name carries the Unix second in which it is made. That second is not known
         // here but cannot be earlier than now, so 600 names from now on cover any run that gets
         // there within ten minutes.
         for (auto second = now; second < now + 600; ++second) {
           lrk::testing::make_folder(temp / "data" / "logs" /
                                     ("prepare-" + std::to_string(second) + ".log"));
         }
       },
       exactly(os_text(EISDIR))},
      {"interpreter cannot run",
       [&] {
         const fs::path engine = temp / "engine";
         lrk::testing::write_file(engine / "bundle.json", "{}");
         lrk::testing::write_file(engine / lrk::names::engine_python, "not a program\n");
         // The file exists, so the check for an incomplete engine passes. Without any execute bit
         // the system refuses to run it, even for root, and the failure comes from the start
         // itself.
         fs::permissions(engine / lrk::names::engine_python, fs::perms::owner_read);
         request.paths.engine_dir = engine;
       },
       exactly("Could not start the engine: " + os_text(EACCES))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An obstacle left by the previous row would stop the run before it reached its own. The
    // engine folder is reset for the same reason, and before arrange(), which may replace it.
    fs::remove_all(temp / "game");
    fs::remove_all(temp / "data");
    request.paths.engine_dir = lrk::testing::engine_bundle();
    c.arrange();
    EventRecorder events;
    const auto result = lrk::prepare::run_prepare(request, job, events.sink());
    ASSERT_FALSE(result);
    EXPECT_TRUE(c.is_text(result.error())) << result.error();
    const auto all = events.events();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, Kind::Error);
    EXPECT_EQ(all[0].text, result.error());
    EXPECT_FALSE(all[0].stage);
    EXPECT_EQ(job.pid.load(), 0u);
  }
  // None of them left the game folder locked.
  fs::remove_all(temp / "game");
  // The returned lock is a temporary and is released at the end of this statement.
  EXPECT_TRUE(lrk::prepare::lock_game_folder(request.output));
}

// The engine's own numbering has six steps, so its stage 5 is reported as stage 6. Stage 7 in the
// last rows shows that the engine had reached its last step before it failed.
TEST_F(RunPrepareTest, EngineFailuresReportTheNewestErrorLineAndTheStage) {
  // One byte of the base package's table of contents changed.
  const fs::path damaged = temp / "damaged.nup";
  fs::copy_file(packages.base, damaged);
  {
    // Opened for reading and writing, because writing alone would empty the file. The block closes
    // it, so the changed byte is on disk before the engine reads the copy.
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(140);
    file.put('\x5a');
  }
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> knobs;
    fs::path nup;
    std::optional<fs::path> update;
    std::string text;
    std::uint32_t stage;
  };
  // An error line needs "ERROR: " with the space, so "ERROR:third" does not count and "second" is
  // the newest. An empty message after the prefix is still the result; it does not fall back to
  // the text about a stopped engine. A missing update carries stage 1, unlike a missing base
  // package, which ends the run before any stage.
  const Case cases[] = {
      {"damaged package",
       {},
       damaged,
       packages.update,
       damaged.string() + ": the NUP is damaged or incomplete: TOC SHA-256 mismatch",
       1},
      {"missing update",
       {},
       packages.base,
       temp / "gone.nup",
       "Update file not found: " + (temp / "gone.nup").string(),
       1},
      {"failing stage",
       {{"LRK_ENGINE_FAIL_STAGE", "5"}},
       packages.base,
       packages.update,
       "the stand-in engine was told to fail at stage 5",
       6},
      {"newest error line",
       {{"LRK_ENGINE_STDERR", "ERROR: first\nERROR: second\nERROR:third\nnot an error\n"},
        {"LRK_ENGINE_NO_COMPLETE", "1"}},
       packages.base,
       packages.update,
       "second",
       7},
      {"empty error line",
       {{"LRK_ENGINE_STDERR", "ERROR: \n"}, {"LRK_ENGINE_EXIT_CODE", "4"}},
       packages.base,
       packages.update,
       "",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one row, so a knob does not reach the next one.
    ScopedEnv knobs;
    for (const auto& [name, value] : c.knobs) knobs.set(name, value);
    request.nup = c.nup;
    request.update_nup = c.update;
    EventRecorder events;
    const auto result = lrk::prepare::run_prepare(request, job, events.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    const auto all = events.events();
    EXPECT_EQ(final_kinds(all), std::vector<Kind>{Kind::Error});
    EXPECT_EQ(all.back().text, c.text);
    EXPECT_EQ(all.back().stage, c.stage);
    EXPECT_EQ(job.pid.load(), 0u);
  }
}

TEST_F(RunPrepareTest, CompletionNeedsTheLineAndExitCodeZero) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> knobs;
    std::optional<int> stopped_with;  // none: the build succeeds
  };
  // Success needs a line that begins with the 14 bytes "BUILD COMPLETE", and exit code 0 as well.
  // More text after them is fine, a space before them is not. Exit 0 without the line is therefore
  // an error that reports "exit 0".
  const Case cases[] = {
      {"complete line, exit 1", {{"LRK_ENGINE_EXIT_CODE", "1"}}, 1},
      {"no complete line, exit 0", {{"LRK_ENGINE_NO_COMPLETE", "1"}}, 0},
      {"longer complete line",
       {{"LRK_ENGINE_NO_COMPLETE", "1"}, {"LRK_ENGINE_STDOUT", "BUILD COMPLETE!\n"}},
       std::nullopt},
      {"13 bytes only",
       {{"LRK_ENGINE_NO_COMPLETE", "1"}, {"LRK_ENGINE_STDOUT", "BUILD COMPLET\n"}},
       0},
      {"space before it",
       {{"LRK_ENGINE_NO_COMPLETE", "1"}, {"LRK_ENGINE_STDOUT", " BUILD COMPLETE\n"}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A data folder for each row, so the first entry found in its logs folder is the log of this
    // run.
    lrk::testing::TempDir data;
    request.paths.data_dir = data.path();
    ScopedEnv knobs;
    for (const auto& [name, value] : c.knobs) knobs.set(name, value);
    EventRecorder events;
    const auto result = lrk::prepare::run_prepare(request, job, events.sink());
    if (!c.stopped_with) {
      EXPECT_TRUE(result);
      EXPECT_EQ(final_kinds(events.events()), std::vector<Kind>{Kind::Done});
      continue;
    }
    ASSERT_FALSE(result);
    const fs::path log = fs::directory_iterator(data / "logs")->path();
    EXPECT_EQ(result.error(), "The engine stopped (exit " + std::to_string(*c.stopped_with) +
                                  "). Log: " + log.string());
    EXPECT_EQ(final_kinds(events.events()), std::vector<Kind>{Kind::Error});
  }
}

TEST_F(RunPrepareTest, CancelEndsTheEngineAndEverythingItStarted) {
  // With no engine running a cancel changes nothing.
  job.cancel();
  EXPECT_FALSE(job.cancel_flag.load());

  env.set("LRK_ENGINE_HANG_STAGE", "5");
  env.set("LRK_ENGINE_HANG_HELPER", "1");
  // Starts as a failure, so a run that never assigned it cannot pass for a success. The build
  // thread writes it, and the test reads it only after join().
  lrk::Result<lrk::prepare::BuildLock> result = lrk::fail("not run");
  std::thread build([&] { result = lrk::prepare::run_prepare(request, job, recorder.sink()); });
  // The helper's line carries its process id, and "waiting" says that the engine has reached its
  // hang. Cancelling only then makes sure that there is a child process to end.
  const auto helper =
      recorder.wait_for_line([](const std::string& l) { return l.starts_with("helper "); });
  const auto waiting = recorder.wait_for_line([](const std::string& l) { return l == "waiting"; });
  EXPECT_NE(job.pid.load(), 0u);
  // Cancel and join come before the first fatal check: a failed ASSERT leaves the function, and
  // destroying a thread that was not joined ends the whole test program.
  job.cancel();
  build.join();
  ASSERT_TRUE(helper && waiting);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  const auto events = recorder.events();
  EXPECT_EQ(final_kinds(events), std::vector<Kind>{Kind::Cancelled});
  PrepareEvent cancelled;
  cancelled.kind = Kind::Cancelled;
  // Compares the whole event: a cancelled run carries no stage, text or times.
  EXPECT_EQ(events.back(), cancelled);
  EXPECT_EQ(job.pid.load(), 0u);
  // The flag is cleared again, so the same job can serve the next build.
  EXPECT_FALSE(job.cancel_flag.load());
  // "helper " is 7 characters long, so "helper 4242" leaves 4242.
  const long helper_pid = std::stol(helper->substr(7));
  // Polled, since the system may need a moment after the kill until the process has disappeared.
  EXPECT_TRUE(lrk::testing::eventually([&] { return lrk::testing::process_gone(helper_pid); }));
  // The run has let go of its engine: a late cancel does nothing.
  job.cancel();
  EXPECT_FALSE(job.cancel_flag.load());
}

// Two builds into one game folder would write it at once. The lock is per folder and across
// processes; this test takes it from one process through separate opens, which exclude each
// other just the same.
TEST_F(RunPrepareTest, ASecondBuildIntoTheSameGameFolderIsRefusedUntilTheFirstHasEnded) {
  lrk::Result<lrk::prepare::BuildLock> first = lrk::fail("not run");
  {
    // The block ends this knob before the full build further down, which would otherwise hang at
    // stage 3 as well.
    ScopedEnv knobs;
    knobs.set("LRK_ENGINE_HANG_STAGE", "3");
    std::thread build([&] { first = lrk::prepare::run_prepare(request, job, recorder.sink()); });
    const auto waiting =
        recorder.wait_for_line([](const std::string& l) { return l == "waiting"; });
    lrk::prepare::PrepareJob second_job;
    EventRecorder second_events;
    // A spelling of its own for the same folder.
    auto second_request = request;
    // Adds a "." and a trailing slash, so comparing the paths as text would not see that both
    // builds want one folder.
    second_request.output = temp / "." / "game" / "";
    const auto second = lrk::prepare::run_prepare(second_request, second_job, second_events.sink());
    // Read before the cancel: it shows that the refused build did not disturb the engine of the
    // first.
    const bool engine_ran_on = job.pid.load() != 0;
    // Another game folder is not held up.
    const auto elsewhere = lrk::prepare::lock_game_folder(temp / "other-game");
    job.cancel();
    build.join();
    ASSERT_TRUE(waiting);

    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "A build is already running");
    const auto events = second_events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Error);
    EXPECT_EQ(events[0].text, "A build is already running");
    EXPECT_FALSE(events[0].stage);
    EXPECT_EQ(second_job.pid.load(), 0u);
    EXPECT_TRUE(engine_ran_on);
    EXPECT_TRUE(elsewhere) << elsewhere.error();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "cancelled");
  }

  // A run that ended lets go of the folder; a successful one hands its lock to the caller, who
  // holds the folder until it is done with it.
  auto built = lrk::prepare::run_prepare(request, job, recorder.sink());
  ASSERT_TRUE(built) << built.error();
  const auto meanwhile = lrk::prepare::lock_game_folder(request.output);
  ASSERT_FALSE(meanwhile);
  EXPECT_EQ(meanwhile.error(), "A build is already running");
  // Assigning a failure destroys the lock held in the result, and that alone frees the folder.
  built = lrk::fail("dropped");
  EXPECT_TRUE(lrk::prepare::lock_game_folder(request.output));
}

TEST_F(RunPrepareTest, AnEngineKilledFromOutsideIsAnError) {
  env.set("LRK_ENGINE_HANG_STAGE", "3");
  lrk::Result<lrk::prepare::BuildLock> result = lrk::fail("not run");
  std::thread build([&] { result = lrk::prepare::run_prepare(request, job, recorder.sink()); });
  const auto waiting = recorder.wait_for_line([](const std::string& l) { return l == "waiting"; });
  const auto pid = static_cast<pid_t>(job.pid.load());
  // The test for 0 matters: kill() with pid 0 signals the caller's whole process group, which
  // would end the test program itself.
  if (waiting && pid != 0) {
    ::kill(pid, SIGKILL);
  } else {
    job.cancel();  // never leave a hanging engine behind a failed wait
  }
  build.join();
  ASSERT_TRUE(waiting);
  ASSERT_FALSE(result);
  // An end by signal is reported as 128 plus its number, as shells do: SIGKILL is 9, so 137.
  EXPECT_EQ(result.error(), "The engine stopped (exit 137). Log: " + only_build_log().string());
  const auto events = recorder.events();
  EXPECT_EQ(final_kinds(events), std::vector<Kind>{Kind::Error});
  // The error carries the stage in which the engine died.
  EXPECT_EQ(events.back().stage, 3u);
}

TEST_F(RunPrepareTest, TheBuildThreadMergesPendingSettingsOnlyAfterSuccess) {
  const fs::path pending = temp / "data" / "sorel.pending.ini";
  const fs::path settings = temp / "game" / "work" / "build" / "sorel196608" / "sorel.ini";
  lrk::Config config;
  config.nup = packages.base.string();
  config.output = (temp / "game").string();
  auto shared_job = std::make_shared<lrk::prepare::PrepareJob>();
  struct Case {
    std::string name;
    std::optional<std::string> fail_stage;
    bool merged;
  };
  // The failed build has to come first. After a success sorel.ini already holds "volume = 55", and
  // the check could no longer tell whether the failed run had merged it.
  const Case cases[] = {{"failed build", "6", false}, {"successful build", std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lrk::testing::write_file(pending, "[audio]\nvolume = 55\n");
    ScopedEnv knobs;
    if (c.fail_stage) knobs.set("LRK_ENGINE_FAIL_STAGE", *c.fail_stage);
    EventRecorder events;
    std::atomic<bool> finished{false};
    // std::thread copies the request and the config, while the job is passed as a shared pointer,
    // so the test and the build thread work on the same one.
    std::thread build(lrk::prepare::prepare_thread_main, request, config, shared_job, events.sink(),
                      [&] {
                        // The final event is out before the flag clears.
                        EXPECT_FALSE(final_kinds(events.events()).empty());
                        finished = true;
                      });
    build.join();
    EXPECT_TRUE(finished);
    // A merge uses up the pending file. After a failed build it stays, so the settings wait for
    // the next success.
    EXPECT_EQ(fs::exists(pending), !c.merged);
    // The file is looked for first, because a build that failed early may not have written one.
    const bool has_volume = fs::exists(settings) && lrk::testing::read_bytes(settings).find(
                                                        "volume = 55") != std::string::npos;
    EXPECT_EQ(has_volume, c.merged);
  }
}

// After the engine has ended, the build log holds exactly the lines of both of its streams, each
// once and in the order that stream gave them, down to the last lines it printed as it exited.
TEST_F(RunPrepareTest, TheBuildLogHoldsExactlyEveryLineTheEnginePrinted) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> knobs;
  };
  // The result of the run is ignored on purpose: the log has to be complete after a success and
  // after a failure alike.
  const Case cases[] = {
      {"done", {{"LRK_ENGINE_COUNTER_LINES", "20000"}}},
      {"failed", {{"LRK_ENGINE_FAIL_STAGE", "4"}, {"LRK_ENGINE_STDERR", "early\nwarning\n"}}},
  };
  // A newline at the end adds no empty line, and a last line without one still counts: "a\nb\n"
  // and "a\nb" both give a and b.
  const auto lines_in = [](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lrk::testing::TempDir data;
    request.paths.data_dir = data.path();
    ScopedEnv knobs;
    for (const auto& [name, value] : c.knobs) knobs.set(name, value);
    // Each stream prints 300 lines as the engine exits, so a reader that stopped when the process
    // ended, instead of at the end of both streams, would lose some.
    knobs.set("LRK_ENGINE_LAST_LINES", "300");
    // The engine keeps its own copy of each stream, in files ending in .out and .err, and the log
    // is measured against those.
    knobs.set("LRK_ENGINE_RECORD_OUTPUT", (data / "printed").string());
    EventRecorder events;
    (void)lrk::prepare::run_prepare(request, job, events.sink());

    const std::string log = lrk::testing::read_bytes(fs::directory_iterator(data / "logs")->path());
    const auto out = lines_in(lrk::testing::read_bytes(data / "printed.out"));
    const auto err = lines_in(lrk::testing::read_bytes(data / "printed.err"));
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(out.back(), "last line 300");
    EXPECT_EQ(err.back(), "last error-stream line 300");
    EXPECT_TRUE(log.ends_with("\n"));
    // The two streams' lines may take turns in the log, each stream's in its own order.
    const auto logged = lines_in(log);
    std::size_t next_out = 0;
    std::size_t next_err = 0;
    // Each logged line has to be the next one still due from either stream. With a, b on one and x
    // on the other, the log a, x, b passes, while b, a, x fails at its first line.
    for (const auto& line : logged) {
      if (next_out < out.size() && line == out[next_out]) {
        ++next_out;
      } else if (next_err < err.size() && line == err[next_err]) {
        ++next_err;
      } else {
        ADD_FAILURE() << "not printed there: " << line;
        break;
      }
    }
    EXPECT_EQ(next_out, out.size());
    EXPECT_EQ(next_err, err.size());
    // Together with the two positions above this rules out lines that are missing, repeated or
    // added.
    EXPECT_EQ(logged.size(), out.size() + err.size());
  }
}

TEST_F(RunPrepareTest, LinesArriveWholeAndAFloodIsThrottled) {
  constexpr int counter_lines = 100000;
  // Only the newline ends a line, so the carriage return stays part of it. The byte \xff is never
  // valid in UTF-8 and tests what the sink gets in its place.
  env.set("LRK_ENGINE_STDOUT", "crlf line\r\nbad \xff byte\n");
  env.set("LRK_ENGINE_COUNTER_LINES", std::to_string(counter_lines));
  const auto started = std::chrono::steady_clock::now();
  const auto result = lrk::prepare::run_prepare(request, job, recorder.sink());
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(result) << result.error();

  const auto lines = recorder.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "crlf line\r");
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, so the text handed to the
  // sink is valid UTF-8.
  EXPECT_EQ(lines[1], "bad \xEF\xBF\xBD byte");
  // The carriage return reaches the log too. The search stops before the bad byte, so its form in
  // the log is not part of this check.
  EXPECT_NE(lrk::testing::read_bytes(only_build_log()).find("crlf line\r\nbad "),
            std::string::npos);
  const auto counters = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("[") && l.find("] Compiling unit_") != std::string::npos;
  });
  // Throttling applies to progress reports alone: each of the 100000 lines still arrives as a line
  // event.
  EXPECT_EQ(counters, counter_lines);
  // Six markers and the first report are forced; the counters add at most one report per 150 ms.
  const auto events = recorder.events();
  const auto progress = std::count_if(
      events.begin(), events.end(), [](const PrepareEvent& e) { return e.kind == Kind::Progress; });
  // The bound follows the measured time, so a slow machine does not fail it. A run of 3000 ms
  // allows 7 + 20 + 1 = 28 reports; the last 1 makes up for the division rounding down.
  EXPECT_LE(progress, 7 + static_cast<long>(elapsed_ms / 150) + 1);
}

}  // namespace
