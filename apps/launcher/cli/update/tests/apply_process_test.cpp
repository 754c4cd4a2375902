// The applier run as its own process from the staging folder, as the updater starts it, with a
// scripted launcher that records how it was started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>
#include <vector>

#include "lrk/os/lock_file.hpp"
#include "release_fixture.hpp"

namespace lrk::testing {
namespace {

// A launcher that writes its LRK_UPDATE_ERROR, which release it belongs to, its working folder,
// its argument count and whether it leads a session of its own, then lingers a while.
void write_launcher(const fs::path& program, std::string_view tag, const fs::path& record) {
  write_file(program, fmt::format(R"(#!/bin/sh
{{
  if [ "${{LRK_UPDATE_ERROR+set}}" = set ]; then printf 'set:%s\n' "$LRK_UPDATE_ERROR"; else echo unset; fi
  echo {tag}
  pwd
  echo "$#"
  set -- $(cat /proc/$$/stat)
  if [ "$6" = "$1" ]; then echo own-session; else echo shared-session; fi
}} > "{record}.part" && mv "{record}.part" "{record}"
exec sleep 5
)",
                                  fmt::arg("tag", tag), fmt::arg("record", record.string())));
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string wait_for_record(const fs::path& record) {
  for (int i = 0; i < 400 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return read_bytes(record);
}

struct HelperRun {
  int code = -1;
  std::string err;
};

// Runs a copy of the driver placed in the staging folder as update-helper, with
// LRK_UPDATE_ERROR set in its environment.
HelperRun run_helper(const ReleaseFixture& f, const std::vector<std::string>& extra = {}) {
  const fs::path helper = f.staging / names::update_helper_exe;
  fs::copy_file(LRK_APPLY_UPDATE_DRIVER, helper, fs::copy_options::overwrite_existing);
  os::SpawnOptions options;
  options.program = helper;
  options.args = {"--apply-update",     f.staging.string(),
                  "--launcher-wait-ms", "5000",
                  "--lock-attempts",    "3",
                  "--lock-pause-ms",    "1"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.working_dir = f.root.path();
  options.env_set = {{std::string(update_error_variable), "stale"}};
  // A file, not a pipe: the restarted launcher inherits the applier's standard streams and
  // would hold a pipe open for as long as it runs.
  const fs::path err_path = f.root / "helper-stderr.txt";
  auto err_file = os::OutputFile::create(err_path);
  EXPECT_TRUE(err_file.has_value());
  if (!err_file) return {};
  options.in = os::Stdio::null();
  options.out = os::Stdio::null();
  options.err = os::Stdio::file(*err_file);
  auto process = os::Process::spawn(options);
  EXPECT_TRUE(process.has_value());
  if (!process) return {};
  HelperRun run;
  run.code = process->wait().value_or(-1);
  run.err = read_bytes(err_path);
  return run;
}

class ApplyProcess : public ::testing::Test {
 protected:
  ApplyProcess() {
    write_launcher(f.release / names::launcher_exe, "old", record);
    write_launcher(f.staged / names::launcher_exe, "new", record);
  }
  ReleaseFixture f;
  fs::path record = f.root / "launcher-record.txt";
};

TEST_F(ApplyProcess, InstallsAndStartsTheNewLauncherWithoutTheErrorInItsOwnSession) {
  const HelperRun run = run_helper(f);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(wait_for_record(record),
            fmt::format("unset\nnew\n{}\n0\nown-session\n", f.release.string()));
  EXPECT_EQ(f.result_log(), "Update installed");
  EXPECT_EQ(read_bytes(f.release / "README.txt"), "new README.txt");
  // The launcher still lingers, yet the lock went with the applier: it never inherited it.
  auto lock = os::LockFile::try_lock(f.release / update_lock_name);
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->has_value());
}

TEST_F(ApplyProcess, ReportsAFailedInstallToTheRestartedLauncher) {
  write_file(f.staging / backup_name / "Larkspur", "left by an earlier attempt");
  const HelperRun run = run_helper(f);
  const std::string text = fmt::format(
      "Update not installed: the backup folder already holds entries of an earlier attempt. "
      "Backup: {}",
      f.backup_text());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, text + "\n");
  EXPECT_EQ(wait_for_record(record),
            fmt::format("set:{}\nold\n{}\n0\nown-session\n", text, f.release.string()));
  EXPECT_EQ(f.result_log(), text);
  EXPECT_EQ(read_bytes(f.release / "README.txt"), "old README.txt");
}

TEST_F(ApplyProcess, LeavesTheInheritedErrorAloneWhenNothingNeedsInstalling) {
  write_file(f.staged / "build-info.json", R"({"compiler_version":"0.1.1"})");
  const HelperRun run = run_helper(f);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(wait_for_record(record),
            fmt::format("set:stale\nold\n{}\n0\nown-session\n", f.release.string()));
  EXPECT_FALSE(f.has_result_log());
}

// Killed outright after any move of the install, the last one included, the applier leaves a
// release folder that the next run completes, and the new launcher is started.
TEST(ApplyKilled, AtAnyMoveTheNextRunCompletesTheInstall) {
  for (int move = 1; move <= 2 * static_cast<int>(release_entries.size()); ++move) {
    SCOPED_TRACE(move);
    ReleaseFixture f;
    const fs::path record = f.root / "launcher-record.txt";
    write_launcher(f.release / names::launcher_exe, "old", record);
    write_launcher(f.staged / names::launcher_exe, "new", record);
    auto old_release = snapshot(f.release);
    std::erase_if(old_release, [](const auto& item) {
      return item.first.starts_with(".") || item.first == "user-notes.txt";
    });
    const auto new_release = snapshot(f.staged);

    const HelperRun killed = run_helper(f, {"--kill-after-move", std::to_string(move)});
    ASSERT_EQ(killed.code, 128 + SIGKILL) << killed.err;
    EXPECT_FALSE(fs::exists(record)) << "the killed run started no launcher";
    const HelperRun next = run_helper(f);
    EXPECT_EQ(next.code, 0) << next.err;
    auto release = snapshot(f.release);
    std::erase_if(release, [](const auto& item) { return item.first.starts_with("."); });
    auto expected = new_release;
    expected["user-notes.txt"] = "mine";
    EXPECT_EQ(release, expected);
    EXPECT_EQ(snapshot(f.staging / backup_name), old_release) << "the old release is kept whole";
    EXPECT_EQ(f.result_log(), "Update installed");
    EXPECT_THAT(wait_for_record(record), ::testing::HasSubstr("unset\nnew\n"));
  }
}

}  // namespace
}  // namespace lrk::testing
