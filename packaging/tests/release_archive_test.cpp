// The release archive the packing script makes, taken as a player and as the updater take it:
// its entries, its acceptance by the updater's own extraction, and its programs run from the
// unpacked folder with the engine inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lrk/base/semver.hpp"
#include "lrk/config/build_info.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "lrk/testing/captured_process.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/update/extract.hpp"
#include "lrk/update/release_choice.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::lines_of;
using lrk::testing::Outcome;
using lrk::testing::TempDir;

// Runs a program with its output in files of `temp`; nothing of the test's own folders or engine
// reaches it unless the test sets it.
Outcome run(const TempDir& temp, fs::path program, std::vector<std::string> args,
            std::vector<std::pair<std::string, std::string>> env = {}) {
  // Each call hands start_captured the next number along with the folder, which tells apart runs
  // sharing one temp folder, such as the four of the last test. The plain counter expects calls
  // one after another.
  static int runs = 0;
  lrk::os::SpawnOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  // Relative paths in the arguments resolve here, so "unpacked" in the last test lands inside its
  // temp folder.
  options.working_dir = temp.path();
  options.env_remove = {"LRK_DATA_DIR", "LRK_ENGINE_DIR", "XDG_DATA_HOME", "GANTRY_MODE", "GANTRY"};
  // A variable can be both removed above and set here: the last test passes LRK_DATA_DIR and
  // expects the program to report the value it set.
  options.env_set = std::move(env);
  auto started = lrk::testing::start_captured(std::move(options), temp.path(), runs++);
  return lrk::testing::finish_captured(started);
}

const std::string top_folder = lrk::update::package_top_folder(LRK_RELEASE_TAG);

TEST(ReleaseArchive, HoldsOneFolderWithExactlyTheReleaseEntries) {
  TempDir temp;
  // With -Z1, unzip prints only the entry names, one per line, and extracts nothing.
  const Outcome listed = run(temp, LRK_UNZIP, {"-Z1", LRK_RELEASE_ARCHIVE});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(fs::path(LRK_RELEASE_ARCHIVE).filename().string(),
            lrk::update::package_asset_name(LRK_RELEASE_TAG));

  std::set<std::string> entries;
  for (const std::string& name : lines_of(listed.out)) {
    const std::string prefix = top_folder + "/";
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    const std::string rest = name.substr(prefix.size());
    if (rest.empty()) continue;
    // Keeps the first path component: "engine/runtime/x" gives "engine", and a name without a
    // slash is kept whole because find returns npos. The set folds the many paths below one folder
    // into a single entry.
    entries.insert(rest.substr(0, rest.find('/')));
  }
  const std::set<std::string> expected(lrk::names::release_entries.begin(),
                                       lrk::names::release_entries.end());
  // Comparing whole sets fails on a missing entry as well as on an extra one.
  EXPECT_EQ(entries, expected);
}

TEST(ReleaseArchive, IsAPackageTheUpdaterInstalls) {
  TempDir temp;
  const fs::path staged = temp / "new";
  const auto extracted = lrk::update::extract_update(LRK_RELEASE_ARCHIVE, staged, LRK_RELEASE_TAG);
  ASSERT_TRUE(extracted) << extracted.error();

  // The version is read from `staged` itself, since extraction leaves the release entries directly
  // there, without the archive's top folder.
  const auto version = lrk::read_compiler_version(staged);
  ASSERT_TRUE(version) << version.error();
  const auto tagged = lrk::update::tag_version(LRK_RELEASE_TAG);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(*version, *tagged);

  // The updater keeps the execute permission of programs; without it the installed release
  // would not start.
  constexpr auto exec = fs::perms::owner_exec;
  for (const fs::path& program : {staged / lrk::names::launcher_exe, staged / lrk::names::cli_exe,
                                  staged / "engine" / lrk::names::engine_python,
                                  staged / "engine" / "runtime" / lrk::names::sorel_exe}) {
    // This has to stop the test before the permission check: for a missing file fs::status reports
    // perms::unknown, which has every permission bit set, so the check below would pass.
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_NE(fs::status(program).permissions() & exec, fs::perms::none) << program;
  }
}

TEST(ReleaseArchive, ItsToolBuildsAndStartsTheSampleGameWithTheEngineBesideIt) {
  TempDir temp;
  const Outcome unpacked = run(temp, LRK_UNZIP, {"-q", LRK_RELEASE_ARCHIVE, "-d", "unpacked"});
  ASSERT_EQ(unpacked.code, 0) << unpacked.err;
  const fs::path release = temp / "unpacked" / top_folder;
  const fs::path cli = release / lrk::names::cli_exe;
  const fs::path data = temp / "data";
  const std::vector<std::pair<std::string, std::string>> env = {{"LRK_DATA_DIR", data.string()},
                                                                {"LRK_GAME_RUN_MS", "10"}};

  const Outcome info = run(temp, cli, {"info"}, env);
  ASSERT_EQ(info.code, 0) << info.err;
  // The engine must be found inside the unpacked release, as `run` removes LRK_ENGINE_DIR and
  // `env` does not set it. The version is written out here rather than taken from LRK_RELEASE_TAG,
  // so a new release version needs this line changed too.
  EXPECT_EQ(lines_of(info.out),
            (std::vector<std::string>{"version 0.1.1",
                                      "engine  Some(\"" + (release / "engine").string() + "\")",
                                      "data    " + data.string()}));

  const auto packages = lrk::testing::write_sample_packages(temp / "packages");
  const fs::path game = temp / "game";
  const Outcome built = run(temp, cli,
                            {"prepare", "--game", packages.base.string(), "--update",
                             packages.update.string(), "--out", game.string()},
                            env);
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_TRUE(fs::is_regular_file(game / "lrk-ready.json"));
  EXPECT_TRUE(fs::is_regular_file(lrk::build_dir(game) / lrk::names::sorel_exe));

  // No game folder is passed, so this relies on the prepare run above and must come after it, with
  // the same `env` and working folder.
  const Outcome played = run(temp, cli, {"play"}, env);
  EXPECT_EQ(played.code, 0) << played.err;
}

}  // namespace
