// The applier in-process: install, rollback at every move, refusals, version rules, lock, wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "lrk/os/environment.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/os/lock_file.hpp"
#include "release_fixture.hpp"

namespace lrk::testing {
namespace {

using ::testing::HasSubstr;

// Runs apply_update on real temporary folders and checks the exit code, the error stream,
// result.log, the recorded launcher starts and snapshots of the disk. A ReleaseFixture supplies
// the old release, the staged one and a plan; a test then changes files, the plan or the options
// before it calls apply(). MoveRecorder numbers the moves from 1, so a test picks the one that
// fails by its position in the run, while StartRecorder keeps the launcher from really being
// started. Snapshots must be taken after the test's own changes and before the run, since the
// install moves entries out of the staged release instead of copying them.
std::string io_text(std::errc code) { return io_error_text(std::make_error_code(code)); }

// Everything in the release folder except the staging folder and the lock file.
std::map<std::string, std::string> outside_staging(const ReleaseFixture& f) {
  auto all = snapshot(f.release);
  // Keys are paths relative to the release folder, so the prefix drops the staging folder and what
  // lies below it. A folder nested deeper, such as engine/.lrk-update-1-2, has a key that starts
  // with engine and stays in the map.
  std::erase_if(all, [&](const auto& item) {
    return item.first.starts_with(".lrk-update-") || item.first == update_lock_name;
  });
  return all;
}

// The release folder and the staged release as the install found them.
struct Before {
  // Both maps hold file contents, not handles, so they stay valid after the files move. Build it
  // once the test has finished preparing the folders, or its own edits would count as changes made
  // by the run.
  explicit Before(const ReleaseFixture& f)
      : release(outside_staging(f)), staged(snapshot(f.staged)) {}
  std::map<std::string, std::string> release;
  std::map<std::string, std::string> staged;
};

TEST(ApplyUpdate, InstallsTheStagedReleaseAndStartsTheLauncherWithoutTheError) {
  ReleaseFixture f;
  const auto old_release = outside_staging(f);
  const auto staged = snapshot(f.staged);

  EXPECT_EQ(f.apply(), 0) << f.errors.str();

  EXPECT_TRUE(fs::exists(f.release / update_lock_name)) << "the lock file stays";
  auto now = outside_staging(f);
  // The user's file is no release entry and survives the install. Taking it out, with a check that
  // it was there, leaves a map that must equal the staged release exactly.
  EXPECT_EQ(now.erase("user-notes.txt"), 1U);
  EXPECT_EQ(now, staged);
  EXPECT_EQ(read_bytes(f.release / "user-notes.txt"), "mine");
  auto backed_up = snapshot(f.staging / backup_name);
  // The backup holds release entries alone, so the user's file is added before comparing it with
  // the whole old release.
  backed_up["user-notes.txt"] = "mine";
  EXPECT_EQ(backed_up, old_release);
  EXPECT_TRUE(snapshot(f.staged).empty());
  EXPECT_EQ(f.result_log(), "Update installed");
  ASSERT_EQ(f.starts.starts.size(), 1U);
  const LauncherStart& start = f.starts.starts[0];
  EXPECT_EQ(start.program, f.release / names::launcher_exe);
  EXPECT_EQ(start.working_dir, f.release);
  EXPECT_EQ(start.change, UpdateErrorChange::Remove);
  EXPECT_EQ(f.errors.str(), "");
}

TEST(ApplyUpdate, MovesEachEntryIntoTheBackupThenInstallsItInOrder) {
  ReleaseFixture f;
  ASSERT_EQ(f.apply(), 0);
  const std::string stage = f.staging.filename().string();
  std::vector<std::string> expected;
  // Backup and install alternate entry by entry, so at most one entry is absent from the release
  // folder at any moment. The folder names backup and new are spelled out here, so renaming either
  // one fails this test.
  for (const std::string_view name : release_entries) {
    expected.push_back(fmt::format("{} -> {}/backup/{}", name, stage, name));
    expected.push_back(fmt::format("{}/new/{} -> {}", stage, name, name));
  }
  EXPECT_EQ(f.moves.moves, expected);
}

// A failure at any single move leaves the release folder and the staged release exactly as they
// were, records the failure in result.log and hands it to the restarted launcher.
TEST(ApplyUpdate, AFailedMoveAtAnyStepRestoresTheReleaseFolder) {
  // Eight entries with two moves each give 16. Odd numbers are moves into the backup, even ones
  // moves out of new: 9 fails while backing up the fifth entry, 10 while installing it.
  for (int failing = 1; failing <= 16; ++failing) {
    SCOPED_TRACE(fmt::format("move {} fails", failing));
    ReleaseFixture f;
    const Before before(f);
    // Just this one call fails. The rollback's moves get later numbers and succeed, which is why
    // the list of rollback errors below is empty.
    f.moves.failing = {failing};

    EXPECT_EQ(f.apply(), 1);

    EXPECT_EQ(outside_staging(f), before.release);
    EXPECT_EQ(snapshot(f.staged), before.staged);
    // snapshot() returns an empty map for a missing folder too, so this holds whether or not the
    // empty backup folder is left behind.
    EXPECT_TRUE(snapshot(f.staging / backup_name).empty());

    const std::string text = fmt::format("Update failed ({}). Rollback errors: []. Backup: {}",
                                         io_text(std::errc::permission_denied), f.backup_text());
    EXPECT_EQ(f.result_log(), text);
    // The error stream gets the same text as result.log plus a line end; the log itself has none.
    EXPECT_EQ(f.errors.str(), text + "\n");
    ASSERT_EQ(f.starts.starts.size(), 1U);
    EXPECT_EQ(f.starts.starts[0].change, UpdateErrorChange::Set);
    EXPECT_EQ(f.starts.starts[0].update_error, text);
  }
}

// A run ended outright after its Nth move: nothing after that move runs, no rollback either.
struct Killed {};

void apply_killed_after(ReleaseFixture& f, int move) {
  auto options = f.options();
  // Takes the place of the recorder's move function, so a killed run adds nothing to f.moves.moves
  // or f.moves.calls. The closure is mutable because it keeps its own count of finished moves.
  options.move = [&f, move, done = 0](const fs::path& from, const fs::path& to) mutable {
    const std::error_code error = move_release_entry(from, to);
    // Thrown after the real move, so move N is already done on disk. With 3, the new launcher is
    // in place, the old command line program is in the backup and the release folder has none
    // under that name.
    if (++done == move) throw Killed{};
    return error;
  };
  EXPECT_THROW(apply_update(f.staging, options), Killed);
}

// A run killed after any of its moves, the last included, is completed by the next run.
TEST(ApplyUpdate, TheNextRunCompletesARunKilledAfterAnyMove) {
  // At 16 nothing is left in new, build-info.json included. The next run must still end as an
  // install and start the launcher, not refuse a staged release without a version.
  for (int killed = 1; killed <= 16; ++killed) {
    SCOPED_TRACE(fmt::format("killed after move {}", killed));
    ReleaseFixture f;
    const Before before(f);
    apply_killed_after(f, killed);
    // The log is written after the moves, so even a run killed right after the last one leaves
    // none.
    EXPECT_FALSE(f.has_result_log());

    EXPECT_EQ(f.apply(), 0) << f.errors.str();
    auto installed = outside_staging(f);
    EXPECT_EQ(installed.extract("user-notes.txt").mapped(), "mine");
    EXPECT_EQ(installed, before.staged);
    EXPECT_EQ(f.result_log(), "Update installed");
    ASSERT_EQ(f.starts.starts.size(), 1U);
    EXPECT_EQ(f.starts.starts[0].change, UpdateErrorChange::Remove);
  }
}

// A run that takes up a killed one and then meets a failing move, its first or its last, rolls
// back the killed run's moves too: the release folder ends whole and old.
TEST(ApplyUpdate, ARollbackAfterAKilledRunRestoresTheOldReleaseWhole) {
  // Stops at 15, because after 16 moves the next run has no move left that could fail.
  for (int killed = 1; killed < 16; ++killed) {
    for (const bool first : {true, false}) {
      SCOPED_TRACE(fmt::format("killed after move {}, then the {} move fails", killed,
                               first ? "first" : "last"));
      ReleaseFixture f;
      const Before before(f);
      apply_killed_after(f, killed);
      // The killed run bypassed the recorder, so calls is still 0 and numbering starts with the
      // resumed run, which has 16 - killed moves to make. Killed after 5, the first is call 1 and
      // the last call 11; killed after 15, both are call 1.
      f.moves.failing = {f.moves.calls + (first ? 1 : 16 - killed)};

      EXPECT_EQ(f.apply(), 1);
      EXPECT_EQ(outside_staging(f), before.release);
      // The entries that the killed run installed must return to new as well, although the run
      // that rolls back did not move them itself.
      EXPECT_EQ(snapshot(f.staged), before.staged);
      EXPECT_TRUE(snapshot(f.staging / backup_name).empty());
      EXPECT_THAT(f.result_log(), HasSubstr("Rollback errors: []"));
      ASSERT_EQ(f.starts.starts.size(), 1U);
      EXPECT_EQ(f.starts.starts[0].change, UpdateErrorChange::Set);
    }
  }
}

TEST(ApplyUpdate, RollsBackInstalledEntriesFirstThenBackedUpOnesLastFirst) {
  ReleaseFixture f;
  f.moves.failing = {10};  // the fifth entry's move from new into place
  ASSERT_EQ(f.apply(), 1);
  const std::string stage = f.staging.filename().string();
  // The recorder notes a move before failing it, so the first ten items are the install with its
  // failed tenth move, and the rollback starts at index 10.
  const std::vector<std::string> rollback(f.moves.moves.begin() + 10, f.moves.moves.end());
  // Four entries were installed and five backed up, so LICENSE.txt appears in the second half
  // alone. New entries leave first because an old one can return only when its name is free again.
  const std::vector<std::string> expected = {
      fmt::format("licenses -> {}/new/licenses", stage),
      fmt::format("engine -> {}/new/engine", stage),
      fmt::format("{1} -> {0}/new/{1}", stage, names::cli_exe),
      fmt::format("{1} -> {0}/new/{1}", stage, names::launcher_exe),
      fmt::format("{}/backup/LICENSE.txt -> LICENSE.txt", stage),
      fmt::format("{}/backup/licenses -> licenses", stage),
      fmt::format("{}/backup/engine -> engine", stage),
      fmt::format("{0}/backup/{1} -> {1}", stage, names::cli_exe),
      fmt::format("{0}/backup/{1} -> {1}", stage, names::launcher_exe),
  };
  EXPECT_EQ(rollback, expected);
}

// An error text with characters that the rollback list escapes.
class QuotingCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "quoting"; }
  // Holds a double quote and a backslash, the two characters whose escaping the test checks, and
  // ignores the error number.
  std::string message(int) const override { return R"(disk said "no" at C:\x)"; }
};

TEST(ApplyUpdate, ListsRollbackErrorsQuotedAndASecondRunTakesUpTheInstall) {
  ReleaseFixture f;
  const Before before(f);
  // An error_code keeps a pointer to its category, so the category has to outlive the copies
  // stored in the fixture; static storage ensures that.
  static const QuotingCategory quoting;
  f.moves.error = std::error_code(7, quoting);
  // Move 5 (backing up engine) stops the install; two rollback moves fail, so the new lrk-cli
  // stays installed with the old one in the backup.
  f.moves.failing = {5, 6, 8};
  // Moves 1 to 4 replace the launcher and lrk-cli. Rollback then runs as moves 6 and 7, taking the
  // new lrk-cli and launcher out, and 8 and 9, putting the old ones back; 6 and 8 both concern
  // lrk-cli, while the launcher is restored.
  ASSERT_EQ(f.apply(), 1);
  const std::string quoted = R"("disk said \"no\" at C:\\x")";
  // The cause of the failure appears as plain text, whereas items in the rollback list are quoted
  // and escaped, so the same message is expected in two forms.
  const std::string text = fmt::format(
      R"(Update failed (disk said "no" at C:\x). Rollback errors: [{}, {}]. Backup: {})", quoted,
      quoted, f.backup_text());
  EXPECT_EQ(f.result_log(), text);
  ASSERT_EQ(f.starts.starts.size(), 1U);
  EXPECT_EQ(f.starts.starts[0].update_error, text);
  EXPECT_EQ(snapshot(f.staging / backup_name).at(std::string(names::cli_exe)),
            fmt::format("old {}", names::cli_exe));

  // Running the same staging folder again finishes the install; the backup then holds the whole
  // old release, the copy the first run left there included.
  f.moves.failing.clear();
  // lrk-cli is now new in the release folder, old in the backup and absent from new. The run must
  // read that as already installed and leave it alone, while the other seven entries go through
  // both moves.
  ASSERT_EQ(f.apply(), 0) << f.errors.str();
  EXPECT_EQ(f.result_log(), "Update installed");
  auto installed = outside_staging(f);
  EXPECT_EQ(installed.extract("user-notes.txt").mapped(), "mine");
  EXPECT_EQ(installed, before.staged);
  auto old_release = before.release;
  old_release.erase("user-notes.txt");
  EXPECT_EQ(snapshot(f.staging / backup_name), old_release);
}

TEST(ApplyUpdate, RefusesToMoveAnEntryOverItsCopyInTheBackup) {
  ReleaseFixture f;
  const Before before(f);
  // Puts engine in three places at once: the release folder, new and the backup. A run that moves
  // entries leaves each in two of them at most, so this is no half-done install to take up, and
  // going on would overwrite one copy.
  write_file(f.staging / backup_name / "engine", "left by an earlier attempt");
  ASSERT_EQ(f.apply(), 1);
  const std::string refused = fmt::format(
      "Update not installed: the backup folder already holds entries of an earlier attempt. "
      "Backup: {}",
      f.backup_text());
  EXPECT_EQ(f.errors.str(), refused + "\n");
  // engine is third in the order, so an empty list shows that the backup is checked before the
  // first move, not when its turn comes.
  EXPECT_TRUE(f.moves.moves.empty());
  EXPECT_EQ(outside_staging(f), before.release);
  EXPECT_EQ(f.result_log(), refused);
}

TEST(ApplyUpdate, LeavesAnEntryTheStagedReleaseLacksInPlace) {
  ReleaseFixture f;
  // With no new copy to put in its place, the old file must not go into the backup either, or the
  // release would end up without it.
  fs::remove(f.staged / "README.txt");
  ASSERT_EQ(f.apply(), 0) << f.errors.str();
  EXPECT_EQ(read_bytes(f.release / "README.txt"), "old README.txt");
  EXPECT_EQ(read_bytes(f.release / "LICENSE.txt"), "new LICENSE.txt");
  EXPECT_FALSE(fs::exists(f.staging / backup_name / "README.txt"));
  // Seven entries with two moves each.
  EXPECT_EQ(f.moves.moves.size(), 14U);
}

TEST(ApplyUpdate, AnEntryNewInTheStagedReleaseIsInstalledWithoutBackupAndRolledBackIntoNew) {
  {
    ReleaseFixture f;
    fs::remove(f.release / "gantry.json");
    // An entry with no old copy needs one move instead of two, so this run makes 15 moves, not 16.
    ASSERT_EQ(f.apply(), 0) << f.errors.str();
    EXPECT_EQ(read_bytes(f.release / "gantry.json"), "new gantry.json");
    EXPECT_FALSE(fs::exists(f.staging / backup_name / "gantry.json"));
  }
  {
    ReleaseFixture f;
    fs::remove(f.release / "gantry.json");
    // Taken after gantry.json was removed, so the state to restore has no such file in the release
    // folder and still has the new one in new.
    const Before before(f);
    f.moves.failing = {15};  // build-info.json into the backup, after gantry.json went in
    ASSERT_EQ(f.apply(), 1);
    EXPECT_FALSE(fs::exists(f.release / "gantry.json"));
    EXPECT_EQ(snapshot(f.staged), before.staged);
  }
}

// A link among the release entries is an entry like any other, even when its target is gone:
// it goes into the backup and comes back, never replaced unseen.
TEST(ApplyUpdate, BacksUpALinkAmongTheReleaseEntries) {
  ReleaseFixture f;
  fs::remove(f.release / "gantry.json");
  // gone.json does not exist, so a check that follows links would report that there is no entry
  // here. Systems that do not let the test make links skip it.
  if (!make_symlink("gone.json", f.release / "gantry.json"))
    GTEST_SKIP() << lrk::testing::no_links_here;
  const Before before(f);
  // Move 16 exists only if the link counts as an old entry to back up. Were it overlooked, the run
  // would have 15 moves, nothing would fail and apply() would return 0.
  f.moves.failing = {16};
  ASSERT_EQ(f.apply(), 1);
  EXPECT_EQ(outside_staging(f), before.release);
  EXPECT_EQ(snapshot(f.staged), before.staged);
}

TEST(ApplyUpdate, AcceptsAStagingFolderWrittenByANewerRelease) {
  ReleaseFixture f;
  // A newer updater may add plan members and staged files this applier does not know.
  f.write_plan_text(fmt::format(R"({{"destination":"{}","parent":{},"format":2,"extra":[1]}})",
                                json_path_text(f.release), ended_process_id()));
  write_file(f.staged / "NEWS.txt", "later");
  write_file(f.staging / "update-helper", "helper");
  ASSERT_EQ(f.apply(), 0) << f.errors.str();
  EXPECT_EQ(read_bytes(f.release / "README.txt"), "new README.txt");
  // Entries are moved by the names in release_entries, so a staged file outside that list neither
  // stops the install nor reaches the release folder.
  EXPECT_EQ(read_bytes(f.staged / "NEWS.txt"), "later");
  EXPECT_FALSE(fs::exists(f.release / "NEWS.txt"));
}

TEST(ApplyUpdate, StartsTheLauncherUnchangedWhenTheInstalledReleaseIsNotOlder) {
  struct Case {
    std::string_view installed;
    std::string_view staged;
  };
  // By semantic versioning order: equal versions, a newer installed one, build metadata that does
  // not count (0.1.1+build.2 ranks with 0.1.1), and a final release that ranks above its own
  // pre-release.
  const Case cases[] = {
      {"0.1.1", "0.1.1"}, {"0.2.0", "0.1.1"}, {"0.1.1+build.2", "0.1.1"}, {"0.1.1", "0.1.1-rc.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("installed {} staged {}", c.installed, c.staged));
    ReleaseFixture f;
    write_file(f.release / "build-info.json",
               fmt::format(R"({{"compiler_version":"{}"}})", c.installed));
    write_file(f.staged / "build-info.json",
               fmt::format(R"({{"compiler_version":"{}"}})", c.staged));
    const Before before(f);

    EXPECT_EQ(f.apply(), 0) << f.errors.str();

    EXPECT_EQ(outside_staging(f), before.release);
    EXPECT_EQ(snapshot(f.staged), before.staged);
    EXPECT_FALSE(f.has_result_log());
    EXPECT_TRUE(f.moves.moves.empty());
    ASSERT_EQ(f.starts.starts.size(), 1U);
    // Keep, unlike Set or Remove, because no install was tried and so there is no outcome to pass
    // on.
    EXPECT_EQ(f.starts.starts[0].change, UpdateErrorChange::Keep);
    EXPECT_EQ(f.starts.starts[0].program, f.release / names::launcher_exe);
  }
}

TEST(ApplyUpdate, ReportsALauncherThatCannotBeStartedWhenNothingNeededInstalling) {
  ReleaseFixture f;
  // The same version as the fixture's installed release, so the run goes straight to starting the
  // launcher.
  write_file(f.staged / "build-info.json", R"({"compiler_version":"0.1.1"})");
  f.starts.error = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(f.apply(), 1);
  EXPECT_EQ(f.errors.str(), io_text(std::errc::no_such_file_or_directory) + "\n");
  // result.log records install outcomes; a failed start appears in the exit code and on the error
  // stream.
  EXPECT_FALSE(f.has_result_log());
}

TEST(ApplyUpdate, InstallsOverAReleaseWhoseVersionCannotBeRead) {
  // An empty file, cut-off JSON, a version with a leading v, and "-", which marks a missing file.
  // An unreadable installed version does not block the update, whereas an unreadable staged
  // version is refused.
  for (const std::string_view build_info : {"", "{", R"({"compiler_version":"v0.3.0"})", "-"}) {
    SCOPED_TRACE(build_info);
    ReleaseFixture f;
    if (build_info == "-") {
      fs::remove(f.release / "build-info.json");
    } else {
      write_file(f.release / "build-info.json", build_info);
    }
    EXPECT_EQ(f.apply(), 0) << f.errors.str();
    EXPECT_EQ(f.result_log(), "Update installed");
    EXPECT_EQ(read_bytes(f.release / names::launcher_exe),
              fmt::format("new {}", names::launcher_exe));
  }
}

// Refusals before the install: the release folder is left exactly as it was, no result.log is
// written and no launcher started.
TEST(ApplyUpdate, RefusesBadStagingFoldersAndPlansWithoutTouchingTheReleaseFolder) {
  struct Case {
    std::string_view name;
    // Breaks the fixture; returns the staging folder to name and the expected failure text.
    std::function<std::pair<fs::path, std::string>(ReleaseFixture&)> arrange;
    // The text is only part of the message (the JSON reader's own wording).
    bool partial = false;
  };
  // Adapts a function that makes a plan text and its expected error into an arrange function. make
  // is captured by value because the result outlives this call, and it receives the release path
  // already escaped for use inside a JSON string.
  auto plan_case = [](std::function<std::pair<std::string, std::string>(const std::string&)> make) {
    return [make](ReleaseFixture& f) {
      auto [text, error] = make(json_path_text(f.release));
      f.write_plan_text(text);
      return std::pair{f.staging, error};
    };
  };
  // Folders are resolved through the standard library, which reports the C library's code;
  // files are read through the system, which reports its own.
  const std::string missing = io_text(std::errc::no_such_file_or_directory);
  // Goes through the system's own error code, because its number and text can differ from those of
  // the C library's code above.
  const std::string missing_file =
      io_error_text(os::error_codes::system_error(os::error_codes::file_not_found));
  const Case cases[] = {
      {"missing staging folder",
       [&](ReleaseFixture& f) {
         return std::pair{f.release / ".lrk-update-1-2", missing};
       }},
      {"missing plan",
       [&](ReleaseFixture& f) {
         fs::remove(f.staging / plan_json_name);
         return std::pair{f.staging, missing_file};
       }},
      {"plan without parent", plan_case([](const std::string& dest) {
         const std::string text = fmt::format(R"({{"destination":"{}"}})", dest);
         // A missing member is noticed at the closing brace. That is the last character, so its
         // 1-based column equals the length of the text.
         return std::pair{text,
                          fmt::format("missing field `parent` at line 1 column {}", text.size())};
       })},
      {"plan with a repeated member", plan_case([](const std::string& dest) {
         const std::string text =
             fmt::format(R"({{"destination":"{}","parent":1,"parent":2}})", dest);
         // rfind finds the second "parent", and adding 1 turns its 0-based index into the column
         // of the opening quote.
         return std::pair{text, fmt::format("duplicate field `parent` at line 1 column {}",
                                            text.rfind("\"parent\"") + 1)};
       })},
      {"plan with a parent as text", plan_case([](const std::string& dest) {
         const std::string text = fmt::format(R"({{"destination":"{}","parent":"1"}})", dest);
         return std::pair{
             text, fmt::format(R"(invalid type: string "1", expected u32 at line 1 column {})",
                               text.rfind("\"1\"") + 1)};
       })},
      {"plan with a parent beyond 32 bits", plan_case([](const std::string& dest) {
         const std::string text =
             fmt::format(R"({{"destination":"{}","parent":4294967296}})", dest);
         return std::pair{text, std::string("expected u32 at line 1 column")};
       }),
       true},
      {"plan with a null destination", plan_case([](const std::string&) {
         const std::string text = R"({"destination":null,"parent":1})";
         // The opening brace is column 1, the quoted name takes columns 2 to 14 and the colon 15,
         // so null starts at column 16.
         return std::pair{text,
                          std::string("invalid type: null, expected a string at line 1 column 16")};
       })},
      {"plan that is not UTF-8", plan_case([](const std::string& dest) {
         // The byte 0xFF never occurs in valid UTF-8.
         return std::pair{fmt::format("{{\"destination\":\"{}\xff\",\"parent\":1}}", dest),
                          std::string("the file does not hold valid UTF-8 text")};
       })},
      {"plan that is not an object", plan_case([](const std::string&) {
         return std::pair{std::string("5"),
                          std::string("invalid type: integer `5`, expected struct Plan at line 1 "
                                      "column 1")};
       })},
      {"plan with text after the object", plan_case([](const std::string& dest) {
         return std::pair{fmt::format(R"({{"destination":"{}","parent":1}} x)", dest),
                          std::string("at line 1 column")};
       }),
       true},
      {"missing destination", plan_case([](const std::string& dest) {
         return std::pair{fmt::format(R"({{"destination":"{}/gone","parent":1}})", dest),
                          io_text(std::errc::no_such_file_or_directory)};
       })},
      {"destination that is not the staging folder's parent",
       [&](ReleaseFixture& f) {
         // This folder exists but is one level too high. The error must be the folder check's even
         // where process 1 is still running, so that check has to come before the wait for the
         // parent.
         f.write_plan(path_text(f.root.path()), 1);
         return std::pair{f.staging, std::string("Invalid update staging directory")};
       }},
      {"staging folder with another name",
       [&](ReleaseFixture& f) {
         // The plan is still right; just the leading dot is missing. f.staging is updated as well
         // so that the later snapshots look at the renamed folder.
         const fs::path other = f.release / "lrk-update-1-2";
         fs::rename(f.staging, other);
         f.staging = other;
         return std::pair{other, std::string("Invalid update staging directory")};
       }},
      {"staging folder outside the release folder",
       [&](ReleaseFixture& f) {
         // The name fits the pattern, but the parent is now the temporary root and not the plan's
         // destination.
         const fs::path outside = f.root / ".lrk-update-1-2";
         fs::rename(f.staging, outside);
         f.staging = outside;
         return std::pair{outside, std::string("Invalid update staging directory")};
       }},
      {"staging folder nested deeper in the release folder",
       [&](ReleaseFixture& f) {
         // Being somewhere inside the release folder is not enough: the staging folder's direct
         // parent has to be the destination.
         const fs::path deeper = f.release / "engine" / ".lrk-update-1-2";
         fs::rename(f.staging, deeper);
         f.staging = deeper;
         return std::pair{deeper, std::string("Invalid update staging directory")};
       }},
      {"staged release without a version",
       [&](ReleaseFixture& f) {
         fs::remove(f.staged / "build-info.json");
         return std::pair{f.staging, missing_file};
       }},
      {"staged release with a bad version",
       [&](ReleaseFixture& f) {
         // The file is valid JSON with the member present, but the version is a number and not
         // text.
         write_file(f.staged / "build-info.json", R"({"compiler_version":1})");
         return std::pair{f.staging, std::string("Package has no compiler version")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFixture f;
    auto [staging_arg, expected] = c.arrange(f);
    // Taken after arrange, so the damage it did belongs to the state that must stay unchanged.
    const auto before = outside_staging(f);
    const auto staging_before = snapshot(f.staging);

    EXPECT_EQ(f.apply(staging_arg), 1);

    std::string error = f.errors.str();
    // Ends the test here if nothing was printed, since pop_back on an empty string is undefined.
    ASSERT_TRUE(error.ends_with("\n")) << error;
    error.pop_back();
    if (c.partial) {
      EXPECT_THAT(error, HasSubstr(expected));
    } else {
      EXPECT_EQ(error, expected);
    }
    EXPECT_EQ(outside_staging(f), before);
    // Covers the staging folder too: a refused run must leave no backup folder or result.log in
    // it.
    EXPECT_EQ(snapshot(f.staging), staging_before);
    EXPECT_TRUE(f.moves.moves.empty());
    EXPECT_TRUE(f.starts.starts.empty());
  }
}

TEST(ApplyUpdate, FollowsLinksAndRelativePartsToTheStagingFolder) {
  ReleaseFixture f;
  if (!make_symlink(f.release, f.root / "link", true)) GTEST_SKIP() << lrk::testing::no_links_here;
  f.write_plan((f.root / "link").string(), ended_process_id());
  // Leads through the link, into engine and back out. The plan names the link as well, so both
  // paths must be resolved to the real folder before the staging folder's parent can be compared
  // with the destination.
  const fs::path via = f.root / "link" / "engine" / ".." / f.staging.filename();
  EXPECT_EQ(f.apply(via), 0) << f.errors.str();
  ASSERT_EQ(f.starts.starts.size(), 1U);
  // The launcher gets the real folder, not the route through the link.
  EXPECT_EQ(f.starts.starts[0].working_dir, f.release);
  EXPECT_EQ(read_bytes(f.release / names::launcher_exe),
            fmt::format("new {}", names::launcher_exe));
}

TEST(ApplyUpdate, GivesUpOnALockHeldByAnotherApplier) {
  ReleaseFixture f;
  // The result has two layers: the outer one is an error if the file cannot be opened, the inner
  // one is empty if somebody else holds the lock. Both are checked before relying on the hold.
  auto held = os::LockFile::try_lock(f.release / update_lock_name);
  ASSERT_TRUE(held.has_value() && held->has_value());
  const auto before = snapshot(f.release);
  EXPECT_EQ(f.apply(), 1);
  EXPECT_EQ(f.errors.str(), "Another compiler update is still being installed\n");
  // Compares the whole folder, staging folder included, so the update stays ready for a later run.
  EXPECT_EQ(snapshot(f.release), before);
  EXPECT_TRUE(f.starts.starts.empty());

  // Once the other applier lets go, the lock is free again.
  held->reset();
  EXPECT_EQ(f.apply(), 0);
}

TEST(ApplyUpdate, WaitsOnTheLockUntilTheOtherApplierLetsGo) {
  ReleaseFixture f;
  auto held = os::LockFile::try_lock(f.release / update_lock_name);
  ASSERT_TRUE(held.has_value() && held->has_value());
  auto options = f.options();
  // 1000 attempts 5 ms apart allow about five seconds, far more than the 100 ms for which the lock
  // is held.
  options.lock_attempts = 1000;
  options.lock_retry_pause = std::chrono::milliseconds(5);
  std::thread release_later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held->reset();
  });
  // EXPECT and not ASSERT: returning early would destroy a thread that has not been joined, which
  // ends the whole test program. The thread also uses held by reference, so the join must come
  // before held goes out of scope.
  EXPECT_EQ(apply_update(f.staging, options), 0) << f.errors.str();
  release_later.join();
}

TEST(ApplyUpdate, InstallsAProgramThatAScannerHoldsOpenForAMoment) {
  ReleaseFixture f;
  // Held as a virus scanner holds a freshly unpacked program: open, nobody may rename it. On
  // Windows that refuses the move into the release folder until it lets go.
  auto scanner = os::LockFile::try_lock(f.staged / names::launcher_exe);
  ASSERT_TRUE(scanner.has_value() && scanner->has_value());
  std::thread release_later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scanner->reset();
  });
  // EXPECT again, so that the join below is reached even when the install fails.
  EXPECT_EQ(f.apply(), 0) << f.errors.str();
  release_later.join();
  EXPECT_EQ(read_bytes(f.release / names::launcher_exe),
            fmt::format("new {}", names::launcher_exe));
  EXPECT_EQ(f.result_log(), "Update installed");
}

TEST(ApplyUpdate, ReportsALockFileThatCannotBeOpened) {
  ReleaseFixture f;
  // A folder under the lock file's name makes opening it fail, which is an error and not the "held
  // by another" case that is tried again.
  make_folder(f.release / update_lock_name);
  EXPECT_EQ(f.apply(), 1);
  // The system's own text for opening a folder as a lock ("Is a directory" on Linux).
  const auto refused = os::LockFile::try_lock(f.release / update_lock_name);
  ASSERT_FALSE(refused);
  // The expected text comes from making the same failing call, so it fits whichever system runs
  // the test.
  EXPECT_EQ(f.errors.str(), io_error_text(refused.error()) + "\n");
  EXPECT_EQ(read_bytes(f.release / names::launcher_exe),
            fmt::format("old {}", names::launcher_exe));
}

// This test program started again as a stand-in launcher that sleeps.
constexpr std::string_view sleep_variable = "LRK_APPLY_TEST_SLEEP_MS";

// In a normal run the variable is unset and the test skips itself. start_sleeper sets it for the
// child process and filters the child down to this one test.
TEST(SleeperRole, Sleeps) {
  const auto milliseconds = os::get_env(sleep_variable);
  if (!milliseconds) GTEST_SKIP() << "runs only as the sleeping launcher of the wait cases";
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(*milliseconds)));
}

// Returns a running child whose id can go into a plan as the parent. The caller has to wait for
// it, and first kill it if it should not sleep to the end.
os::Process start_sleeper(std::chrono::milliseconds time) {
  os::SpawnOptions options;
  options.program = os::current_program_path().value_or(fs::path());
  options.args = {"--gtest_filter=SleeperRole.Sleeps"};
  options.env_set = {{std::string(sleep_variable), std::to_string(time.count())}};
  options.out = os::Stdio::null();
  auto process = os::Process::spawn(options);
  EXPECT_TRUE(process.has_value());
  return std::move(*process);
}

TEST(ApplyUpdate, LeavesTheUpdateStagedWhileTheLauncherStillRuns) {
  ReleaseFixture f;
  auto launcher = start_sleeper(std::chrono::seconds(30));
  // Replaces the fixture's plan, which names a process that has already ended, with one naming a
  // live process.
  f.write_plan(f.release.string(), launcher.id());
  const auto before = snapshot(f.release);
  auto options = f.options();
  // Much shorter than the sleeper's 30 seconds, so the wait is sure to run out first.
  options.launcher_wait = std::chrono::milliseconds(200);
  EXPECT_EQ(apply_update(f.staging, options), 1);
  EXPECT_EQ(f.errors.str(), "Compiler did not exit; update was left staged\n");
  EXPECT_EQ(snapshot(f.release), before) << "not even the lock file is made";
  EXPECT_TRUE(f.starts.starts.empty());
  // Without the kill, the wait below would last for the rest of the 30 seconds.
  launcher.kill_tree();
  (void)launcher.wait();
}

TEST(ApplyUpdate, LeavesTheUpdateStagedWhenTheWaitForTheLauncherFails) {
  ReleaseFixture f;
  const auto before = snapshot(f.release);
  auto options = f.options();
  // The plan's process has ended, so the real wait would succeed. A failed wait must count like a
  // launcher that still runs, because nothing shows that its files are free.
  options.wait_for_launcher = [](std::uint32_t, std::chrono::milliseconds) {
    return os::ProcessWait::Failed;
  };
  EXPECT_EQ(apply_update(f.staging, options), 1);
  EXPECT_EQ(f.errors.str(), "Compiler did not exit; update was left staged\n");
  EXPECT_EQ(snapshot(f.release), before);
  EXPECT_TRUE(f.starts.starts.empty());
}

TEST(ApplyUpdate, InstallsOnceTheLauncherHasEnded) {
  ReleaseFixture f;
  auto launcher = start_sleeper(std::chrono::milliseconds(500));
  f.write_plan(f.release.string(), launcher.id());
  // Room for a slow start of the stand-in launcher on a loaded machine (a new Wine process can
  // take seconds); the install must still come only after it has ended.
  auto options = f.options();
  options.launcher_wait = std::chrono::seconds(30);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(apply_update(f.staging, options), 0) << f.errors.str();
  // The clock starts after the sleeper was spawned, when part of its 500 ms may already be gone,
  // so half of that is the lower bound.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_EQ(read_bytes(f.release / names::launcher_exe),
            fmt::format("new {}", names::launcher_exe));
  (void)launcher.wait();
}

TEST(ApplyUpdate, ReportsABackupFolderThatCannotBeMade) {
  ReleaseFixture f;
  // A plain file already has the backup folder's name, so the folder cannot be created.
  write_file(f.staging / backup_name, "a file where the folder belongs");
  const Before before(f);
  EXPECT_EQ(f.apply(), 1);
  const std::string text = f.result_log();
  EXPECT_EQ(f.errors.str(), text + "\n");
  // The wording and number depend on the system, so just the common part is checked.
  EXPECT_THAT(text, HasSubstr("(os error"));
  EXPECT_TRUE(f.moves.moves.empty());
  // This failure comes after the plan and folder checks, so it is handled like a failed install:
  // logged and passed to a started launcher.
  ASSERT_EQ(f.starts.starts.size(), 1U);
  EXPECT_EQ(f.starts.starts[0].update_error, text);
}

TEST(ApplyUpdate, DoesNotStartTheLauncherWhenResultLogCannotBeWritten) {
  ReleaseFixture f;
  // Writing the file creates its parent, so result.log becomes a folder and cannot be written as a
  // file.
  write_file(f.staging / result_log_name / "blocker", "");
  // The exit code is 1 although every entry was installed, because the outcome could not be
  // recorded.
  EXPECT_EQ(f.apply(), 1);
  EXPECT_THAT(f.errors.str(), HasSubstr("(os error"));
  EXPECT_EQ(read_bytes(f.release / names::launcher_exe), fmt::format("new {}", names::launcher_exe))
      << "the install stands";
  EXPECT_TRUE(f.starts.starts.empty());
}

TEST(ApplyUpdate, ReportsALauncherThatCannotBeStartedAfterTheInstall) {
  ReleaseFixture f;
  f.starts.error = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(f.apply(), 1);
  EXPECT_EQ(f.errors.str(), io_text(std::errc::permission_denied) + "\n");
  // The log is about the install, so a launcher that fails to start afterwards does not change it.
  EXPECT_EQ(f.result_log(), "Update installed");
}

}  // namespace
}  // namespace lrk::testing
