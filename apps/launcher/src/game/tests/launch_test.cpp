// Starting the stand-in game from a real build: argument, folder, environment, log, exit code.
#include "lrk/game/launch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "built_game.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/paths/names.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::LaunchError;
using lrk::testing::has_line;
using lrk::testing::read_bytes;

class LaunchGameTest : public lrk::testing::BuiltGameTest {};

TEST_F(LaunchGameTest, StartsTheGameWithItsArgumentFolderEnvironmentAndLog) {
  env.set("FENN_PIPE_SYNC", "1");
  env.set("PLO_XLATE_ID", "abc");
  env.set("SOREL_INPUT_FEED", "script");
  env.set("SOREL_PIPE_SKIP", "lenient");
  env.set("LRK_GAME_PRINT_ENV", "1");
  env.set("LRK_GAME_EXIT_CODE", "3");
  auto running = lrk::launch_game(config(), paths, false);
  ASSERT_TRUE(running) << running.error().message;
  // The stand-in game ends with 2 when its argument is not exactly "--play-experimental".
  EXPECT_EQ(running->child.wait(), 3);

  EXPECT_EQ(running->log_path.parent_path(), game / "logs");
  EXPECT_TRUE(std::regex_match(running->log_path.filename().string(),
                               std::regex(R"(game-[1-9][0-9]*\.log)")));
  const std::string log = read_bytes(running->log_path);
  const fs::path build = build_folder();
  EXPECT_TRUE(has_line(log, "sorel: stand-in game starting in " + build.string())) << log;
  EXPECT_TRUE(has_line(log, "sorel: shader translator ready"));
  // Standard error lands in the same log, after what was written before it.
  EXPECT_LT(log.find("shader translator ready"), log.find("sorel: note: this is the stand-in"));
  EXPECT_NE(log.find("\nframetime: exit: frames "), std::string::npos);

  // SOREL_RATE_UNLOCK is "0" because the fixture builds without the unlock, and SOREL_PIPE_SYNC is
  // "0" although FENN_PIPE_SYNC was set to "1" above.
  const std::pair<std::string, std::string> expected[] = {
      {"SOREL_GPU", "vulkan"},
      {"SOREL_INPUT", "auto"},
      {"SOREL_RUMBLE", "1"},
      {"SOREL_PROGRESS", "1"},
      {"SOREL_EXEFS", (game / "work" / "game" / "exefs").string()},
      {"SOREL_PROFILE_DIR", (game / "work" / "saves" / "sorel196608").string()},
      {"SOREL_GSV_LOCAL_FRAME_POLICY", "1"},
      {"SOREL_NATIVE_INFLATE", "1"},
      {"SOREL_POOL_BACKPRESSURE", "1"},
      {"SOREL_POOL_DIAG", "0"},
      {"SOREL_IR_BANKS", "1"},
      {"SOREL_XLATE", (build / "xlate-managed-irbanks" / lrk::names::fenn_xlate_exe).string()},
      {"SOREL_TRACE", "perf"},
      {"SOREL_CORE_STALL_DIAG", "0"},
      {"PLO_SHADER_FAILURE_DUMP", (game / "work" / "reports" / "shader-failures").string()},
      {"SOREL_PIPE_SYNC", "0"},
      {"SOREL_PIPE_SKIP", "strict"},
      {"SOREL_PIPE_PREBUILD", "1"},
      {"SOREL_RATE_UNLOCK", "0"},
      {"SOREL_ZLIB_DLL", (build / lrk::names::zlib_library).string()},
  };
  for (const auto& [name, value] : expected) {
    // The whole line is compared, so a longer value that merely begins with the expected one
    // fails.
    EXPECT_TRUE(has_line(log, "env " + name + "=" + value)) << name;
  }
  for (const char* removed : {"FENN_PIPE_SYNC", "PLO_XLATE_ID", "SOREL_INPUT_FEED"}) {
    // The search stops at the equals sign: the variable must be absent, whatever its value.
    EXPECT_EQ(log.find(std::string("env ") + removed + "="), std::string::npos) << removed;
  }
  // SetUp unset the variable and the caller asked for no fullscreen, so nothing may add it.
  EXPECT_EQ(log.find("env SOREL_FULLSCREEN="), std::string::npos);
  EXPECT_TRUE(lrk::is_folder(lrk::saves_dir(game)));
  // The file the engine wrote is the one the variable names.
  EXPECT_TRUE(lrk::is_file(build / lrk::names::zlib_library));

  const auto removed = lrk::game_env_removed();
  // An ASSERT, because the indexes below, up to 20, are only valid with 21 entries.
  ASSERT_EQ(removed.size(), 21u);
  EXPECT_EQ(removed[0], "SOREL_INPUT_SCRIPT");
  EXPECT_EQ(removed[1], "PLO_INPUT_SCRIPT");
  EXPECT_EQ(removed[2], "FENN_INPUT_SCRIPT");
  EXPECT_EQ(removed[20], "FENN_PIPE_PREBUILD");
}

// Each case changes one key of the build record and the inherited variable, then reads from the
// log what the game got. Only the JSON boolean true unlocks the rate; the string "true" or a
// missing key gives "0". A fullscreen request writes "1" over an inherited "7", while without a
// request the "7" passes unchanged.
TEST_F(LaunchGameTest, FullscreenAndRateUnlockFollowTheCallerAndTheBuildRecord) {
  struct Case {
    std::string name;
    bool fullscreen;
    std::optional<nlohmann::json> rate_unlock;  // none: the key is removed
    std::optional<std::string> inherited_fullscreen;
    // None: the log must have no line for the variable at all.
    std::optional<std::string> fullscreen_seen;
    std::string unlock_seen;
  };
  const Case cases[] = {
      {"fullscreen, unlocked", true, true, std::nullopt, "1", "1"},
      {"unlock as a string", false, "true", std::nullopt, std::nullopt, "0"},
      {"no unlock key", false, std::nullopt, std::nullopt, std::nullopt, "0"},
      {"inherited fullscreen passes", false, false, "7", "7", "0"},
      {"asked fullscreen wins", true, false, "7", "1", "0"},
  };
  env.set("LRK_GAME_PRINT_ENV", "1");
  const fs::path record_path = game / lrk::names::compiler_json;
  const auto record = nlohmann::json::parse(read_bytes(record_path));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the record as built, so that the changes do not add up.
    auto changed = record;
    if (c.rate_unlock) {
      changed["rate_unlock"] = *c.rate_unlock;
    } else {
      changed.erase("rate_unlock");
    }
    lrk::testing::write_file(record_path, changed.dump());
    lrk::testing::ScopedEnv inherited;
    if (c.inherited_fullscreen) inherited.set("SOREL_FULLSCREEN", *c.inherited_fullscreen);
    auto running = lrk::launch_game(config(), paths, c.fullscreen);
    ASSERT_TRUE(running) << running.error().message;
    EXPECT_EQ(running->child.wait(), 0);
    const std::string log = read_bytes(running->log_path);
    EXPECT_TRUE(has_line(log, "env SOREL_RATE_UNLOCK=" + c.unlock_seen));
    if (c.fullscreen_seen) {
      EXPECT_TRUE(has_line(log, "env SOREL_FULLSCREEN=" + *c.fullscreen_seen));
    } else {
      EXPECT_EQ(log.find("env SOREL_FULLSCREEN="), std::string::npos);
    }
  }
}

// Takes the refusals in turn: no build, no shader translator, no usable logs folder, a game that
// the system will not start. Each obstacle is removed before the next, because an earlier refusal
// would hide a later one.
TEST_F(LaunchGameTest, RefusalsStartNothing) {
  const auto not_built = lrk::launch_game(
      [&] {
        auto c = config();
        c.output = (temp / "elsewhere").string();
        return c;
      }(),
      paths, false);
  ASSERT_FALSE(not_built);
  EXPECT_EQ(not_built.error(),
            (LaunchError{LaunchError::Kind::NeedsSetup, "The game is not built yet: open Setup"}));

  const fs::path translator = lrk::shader_translator_path(game);
  // Moved aside, not deleted, so that the same file can go back for the later steps.
  fs::rename(translator, temp / "translator");
  const auto no_translator = lrk::launch_game(config(), paths, false);
  ASSERT_FALSE(no_translator);
  EXPECT_EQ(no_translator.error(),
            (LaunchError{LaunchError::Kind::NeedsSetup,
                         "The shader translator is missing: open Setup and continue the build"}));
  // No logs folder shows that the refusal came before a log was created. This holds only while no
  // earlier step of this test has got as far as the log.
  EXPECT_FALSE(fs::exists(game / "logs"));
  fs::rename(temp / "translator", translator);

  // A plain file in the folder's place makes the log impossible to create. That is a failure of
  // the system, so the kind is Failed and not NeedsSetup.
  lrk::testing::write_file(game / "logs", "a file where the logs folder belongs");
  const auto no_logs = lrk::launch_game(config(), paths, false);
  ASSERT_FALSE(no_logs);
  EXPECT_EQ(no_logs.error().kind, LaunchError::Kind::Failed);
  EXPECT_EQ(no_logs.error().message,
            lrk::io_error_text(std::make_error_code(std::errc::not_a_directory)));
  fs::remove(game / "logs");

  // A game the system will not start: one without execute permission (Windows files have none
  // to take away) and, on every system, one that is no program at all.
  const bool windows = !lrk::names::exe_suffix.empty();
  // A failed ASSERT in here leaves only this lambda; the test goes on with its next step.
  const auto start_refused = [&](const std::error_code& error) {
    const auto started = lrk::launch_game(config(), paths, false);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), (LaunchError{LaunchError::Kind::Failed,
                                            "Could not start the game: " +
                                                lrk::io_error_text(error)}));
    // The log created before the failed start stays, empty.
    ASSERT_TRUE(fs::exists(game / "logs"));
    // Off Windows this runs twice and may find the log of the earlier attempt too; that one must
    // be empty as well.
    for (const auto& entry : fs::directory_iterator(game / "logs")) {
      EXPECT_EQ(fs::file_size(entry.path()), 0u);
    }
  };
  const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if (!windows) {
    fs::permissions(lrk::game_exe_path(game), exec, fs::perm_options::remove);
    start_refused(std::make_error_code(std::errc::permission_denied));
    // Given back so that the next refusal comes from the file's content and not from the missing
    // permission.
    fs::permissions(lrk::game_exe_path(game), exec, fs::perm_options::add);
  }
  // The text has no "#!" line either, which POSIX systems would take as a script to start.
  lrk::testing::write_file(lrk::game_exe_path(game), "not a program\n");
  start_refused(lrk::os::error_codes::system_error(lrk::os::error_codes::not_a_program));
}

TEST_F(LaunchGameTest, ARelativeGameFolderIsMadeAbsolute) {
  // The current folder belongs to the whole process. The destructor puts it back also when a
  // failed ASSERT returns early, so later tests do not run inside this test's folder. It must be
  // created before the change below, as it notes the old folder then.
  struct CurrentFolder {
    fs::path old = fs::current_path();
    ~CurrentFolder() { fs::current_path(old); }
  } restore;
  fs::current_path(temp.path());
  env.set("LRK_GAME_PRINT_ENV", "1");
  auto relative = config();
  relative.output = "game";
  auto running = lrk::launch_game(relative, paths, false);
  ASSERT_TRUE(running) << running.error().message;
  EXPECT_EQ(running->child.wait(), 0);
  EXPECT_TRUE(running->log_path.is_absolute());
  // The game must see the absolute path: "game" taken against the temporary folder is the
  // fixture's own game folder.
  EXPECT_TRUE(has_line(read_bytes(running->log_path),
                       "env SOREL_EXEFS=" + (game / "work" / "game" / "exefs").string()));

  // An empty text passes the readiness check against the current folder, but names no folder
  // that could be made absolute.
  fs::current_path(game);
  auto empty = config();
  empty.output = "";
  const auto refused = lrk::launch_game(empty, paths, false);
  ASSERT_FALSE(refused);
  // The kind Failed, not NeedsSetup, shows that the readiness check was passed and that making the
  // path absolute refused.
  EXPECT_EQ(refused.error(),
            (LaunchError{LaunchError::Kind::Failed, lrk::io_error_text(std::make_error_code(
                                                        std::errc::no_such_file_or_directory))}));
}

}  // namespace
