// The readiness check and the build summary against a game folder with real NUP packages.
#include "lrk/game/readiness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "lrk/base/io_error.hpp"
#include "lrk/game/game_folder.hpp"
#include "lrk/nup/contents.hpp"
#include "lrk/nupgen/nupgen.hpp"
#include "lrk/os/error_codes.hpp"
#include "lrk/os/file.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk {
namespace {

namespace fs = std::filesystem;
using testing::make_folder;
using testing::TempDir;
using testing::write_file;

// Checks when a built game counts as ready to start, and what the build summary reports, against
// real folders and NUP packages. GameFixture writes a base and an update package, reads their
// identities back and can write a build record that fits them; a test then changes the record, a
// package, the executable or the Config and compares the resulting error or state as a whole. The
// table tests that touch the disk make a new fixture for each case, so no change carries over. A
// failed write_package marks the test as failed, but its caller goes on.
void write_package(const fs::path& path, std::uint8_t kind, std::string_view main) {
  nupgen::PackageSpec package;
  package.title_id = 0x0100000000010000;
  package.kind = kind;
  package.version = kind == 0 ? 0 : 196608;
  package.exefs = nupgen::FolderSpec{"exefs", {{"main", nupgen::Content::of(main)}}, {}};
  nupgen::NupSpec spec;
  spec.packages.push_back(std::move(package));
  ASSERT_TRUE(nupgen::write_nup(spec, path).has_value()) << path;
}

// An ASSERT cannot be used in a function that returns a value, so a package that does not open
// marks the test as failed and gives an empty identity.
nup::NupIdentity identity_of(const fs::path& path) {
  auto file = nup::open_nup(path);
  EXPECT_TRUE(file.has_value()) << path;
  return file ? nup::nup_identity(*file) : nup::NupIdentity{};
}

// The form in which a record stores an identity. The update's identity has the same three keys and
// sits inside the base's object under "update".
json::Writer identity_json(const nup::NupIdentity& identity) {
  json::Writer out = json::Writer::object();
  out["header"] = identity.header;
  out["toc"] = identity.toc;
  out["size"] = identity.size;
  return out;
}

// A data folder, a game folder built from base.nup (and update.nup), and real packages.
struct GameFixture {
  // Must stay the first member: the paths below are initialised from it, in the order of
  // declaration.
  TempDir tmp;
  Paths paths{
      .exe_dir = tmp / "bin", .data_dir = tmp / "data", .engine_dir = {}, .portable = false};
  Config config;
  // Where game_dir looks when the Config names no output: "game" in the data folder. The two must
  // agree, or the checks would look past the files written here.
  fs::path game = tmp / "data" / "game";
  fs::path base = tmp / "packages/base.nup";
  fs::path update = tmp / "packages/update.nup";
  nup::NupIdentity base_identity;
  nup::NupIdentity update_identity;

  GameFixture() {
    make_folder(tmp / "packages");
    write_package(base, 0, "base executable");
    write_package(update, 1, "update executable, longer");
    // Read once, while the packages are as first written. A test that overwrites a package later
    // still has the old identity for its record.
    base_identity = identity_of(base);
    update_identity = identity_of(update);
    config.nup = base.string();
  }

  // The record an engine writes after a complete build from base (and update).
  json::Writer complete_record(bool with_update) const {
    json::Writer record = json::Writer::object();
    record["status"] = "complete";
    record["nup"] = base.string();
    json::Writer identity = identity_json(base_identity);
    // Without the update the record has neither its path nor its identity, which is how a build
    // from the base alone looks to the check.
    if (with_update) {
      record["update_nup"] = update.string();
      identity["update"] = identity_json(update_identity);
    }
    record["nup_identity"] = identity;
    record["rate_unlock"] = false;
    return record;
  }

  // Takes any text, so that a test can also write records that are not JSON or not UTF-8.
  void write_text(std::string_view text) const { write_file(game / "sorel-compiler.json", text); }
  void write_record(const json::Writer& record) const { write_text(record.dump(2)); }
  // What the file holds does not matter, as nothing here starts it; only a file at this path is
  // needed.
  void write_exe() const { write_file(game_exe_path(game), "#!/bin/sh\n"); }
};

TEST(GameFolder, Layout) {
  EXPECT_EQ(build_dir("/g"), fs::path("/g/work/build/sorel196608"));
  EXPECT_EQ(saves_dir("/g"), fs::path("/g/work/saves/sorel196608"));
  EXPECT_EQ(game_exe_path("/g"), fs::path("/g/work/build/sorel196608") / names::sorel_exe);
  EXPECT_EQ(shader_translator_path("/g"),
            fs::path("/g/work/build/sorel196608/xlate-managed-irbanks") / names::fenn_xlate_exe);

  Paths paths;
  paths.data_dir = "/data";
  Config config;
  EXPECT_EQ(game_dir(config, paths), fs::path("/data/game"));
  // A relative output comes back as it is; game_dir does not make it absolute.
  config.output = "relative/game";
  EXPECT_EQ(game_dir(config, paths), fs::path("relative/game"));
  // An empty output is not the same as none: it gives an empty path and not the default folder.
  config.output = "";
  EXPECT_EQ(game_dir(config, paths), fs::path());
}

// Three messages for three stages. A record that is missing or cannot be parsed means not built;
// one that parses but lacks the exact status "complete", or has no executable file beside it,
// means incomplete; a complete one without the path of its base package has no game file recorded.
// All are of the kind NeedsSetup.
TEST(CheckGameReady, BuildRecordAndExecutable) {
  const std::string not_built = "The game is not built yet: open Setup";
  const std::string incomplete = "The game build is incomplete: open Setup and continue the build";
  const std::string not_recorded = "The build does not record its game file";
  // Folder is there to show that something existing at the executable's path is not enough; it
  // must be a file.
  enum class Exe { File, Missing, Folder };

  // The complete record of the fixture with one change.
  using Edit = std::function<void(json::Writer&)>;
  const auto complete_but = [](Edit edit) {
    // The edit is captured by value, because the returned function runs long after this call. It
    // needs the fixture as an argument, since the record holds paths in that case's own temporary
    // folder.
    return [edit](const GameFixture& f) {
      json::Writer record = f.complete_record(false);
      edit(record);
      return std::optional<std::string>(record.dump());
    };
  };
  // With none, no record is written at all, unlike an empty text.
  const auto text = [](std::optional<std::string> t) {
    return [t](const GameFixture&) { return t; };
  };

  struct Case {
    std::string_view name;
    std::function<std::optional<std::string>(const GameFixture&)> record;
    Exe exe;
    std::string expected;  // empty: ready
  };
  const std::vector<Case> cases{
      {"complete build", complete_but([](json::Writer&) {}), Exe::File, ""},
      {"no record", text(std::nullopt), Exe::File, not_built},
      {"record that is not JSON", text("{\"status\":"), Exe::File, not_built},
      {"record that is not UTF-8", text("{\"status\":\"complete\xFF\"}"), Exe::File, not_built},
      {"record that is an array", text("[\"complete\"]"), Exe::File, incomplete},
      {"status in other letter case",
       complete_but([](json::Writer& r) { r["status"] = "Complete"; }), Exe::File, incomplete},
      {"status unfinished", complete_but([](json::Writer& r) { r["status"] = "extracting"; }),
       Exe::File, incomplete},
      {"executable missing", complete_but([](json::Writer&) {}), Exe::Missing, incomplete},
      {"executable is a folder", complete_but([](json::Writer&) {}), Exe::Folder, incomplete},
      {"base package not recorded", complete_but([](json::Writer& r) { r.erase("nup"); }),
       Exe::File, not_recorded},
      {"base package recorded as null", complete_but([](json::Writer& r) { r["nup"] = nullptr; }),
       Exe::File, not_recorded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFixture f;
    if (auto record = c.record(f)) f.write_text(*record);
    if (c.exe == Exe::File) f.write_exe();
    if (c.exe == Exe::Folder) make_folder(game_exe_path(f.game));
    auto ready = check_game_ready(f.config, f.paths);
    if (c.expected.empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // ready result.
      EXPECT_TRUE(ready.has_value()) << ready.error().message;
    } else {
      ASSERT_FALSE(ready.has_value());
      EXPECT_EQ(ready.error(), (LaunchError{LaunchError::Kind::NeedsSetup, c.expected}));
    }
  }
}

// Record and executable are in order in these cases, so each refusal comes from comparing a
// package with its recorded identity and has the kind GameFile. Only packages named in the record
// are compared: an update or DLC that just the Config names may point nowhere.
TEST(CheckGameReady, RecordedPackageIdentities) {
  const std::string base_changed = "Your game file changed since the build. Set up again with it.";
  const std::string update_changed =
      "Your update game file changed since the build. Set up again with it.";

  struct Case {
    std::string_view name;
    bool with_update;
    std::function<void(GameFixture&, json::Writer&)> change;
    std::string expected;  // empty: ready
  };
  const std::vector<Case> cases{
      {"base and update match", true, [](GameFixture&, json::Writer&) {}, ""},
      {"update in Config but not in the record is not checked", false,
       [](GameFixture& f, json::Writer&) { f.config.update_nup = "/nowhere/update.nup"; }, ""},
      {"the DLC is never checked", false,
       [](GameFixture& f, json::Writer&) { f.config.dlc_nup = "/nowhere/dlc.nup"; }, ""},
      {"identity missing", false, [](GameFixture&, json::Writer& r) { r.erase("nup_identity"); },
       base_changed},
      {"size written as a string", false,
       [](GameFixture& f, json::Writer& r) {
         // The same digits as a string: the stored type has to fit, not just the value.
         r["nup_identity"]["size"] = std::to_string(f.base_identity.size);
       },
       base_changed},
      {"size written with a fraction", false,
       [](GameFixture& f, json::Writer& r) {
         // An equal number stored as floating point is refused too; the size must be an integer in
         // the record.
         r["nup_identity"]["size"] = static_cast<double>(f.base_identity.size);
       },
       base_changed},
      {"header in upper case", false,
       [](GameFixture& f, json::Writer& r) {
         std::string upper = f.base_identity.header;
         // Identities are compared letter by letter, so the same hex digits in upper case count as
         // a change. The cast is needed because toupper is undefined for negative values of char.
         for (char& ch : upper)
           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         r["nup_identity"]["header"] = upper;
       },
       base_changed},
      {"base package replaced by another", false,
       [](GameFixture& f, json::Writer&) { write_package(f.base, 0, "another base executable"); },
       base_changed},
      {"update recorded without its identity", true,
       [](GameFixture&, json::Writer& r) { r["nup_identity"].erase("update"); }, update_changed},
      {"update identity of another package", true,
       [](GameFixture& f, json::Writer& r) {
         // A well-formed identity that belongs to the wrong package: the update must match its own
         // entry, and being a known package does not help.
         r["nup_identity"]["update"] = identity_json(f.base_identity);
       },
       update_changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFixture f;
    json::Writer record = f.complete_record(c.with_update);
    // The record already holds the identities of the original packages, so a case that overwrites
    // a package here leaves a record that no longer fits the file.
    c.change(f, record);
    f.write_record(record);
    f.write_exe();
    auto ready = check_game_ready(f.config, f.paths);
    if (c.expected.empty()) {
      EXPECT_TRUE(ready.has_value()) << ready.error().message;
    } else {
      ASSERT_FALSE(ready.has_value());
      EXPECT_EQ(ready.error(), (LaunchError{LaunchError::Kind::GameFile, c.expected}));
    }
  }
}

TEST(CheckGameReady, UnreadablePackagesNameTheReadersErrorThenThePath) {
  {
    SCOPED_TRACE("base moved after the build, Config already names its new place");
    GameFixture f;
    f.write_record(f.complete_record(false));
    f.write_exe();
    const fs::path moved = f.tmp / "moved.nup";
    fs::rename(f.base, moved);
    // The check opens the package at the path in the record. The new place in the Config therefore
    // does not help, and the message names the old path.
    f.config.nup = moved.string();
    auto ready = check_game_ready(f.config, f.paths);
    ASSERT_FALSE(ready.has_value());
    EXPECT_EQ(ready.error(),
              (LaunchError{LaunchError::Kind::GameFile,
                           // Code 2 is the system's "no such file" on POSIX and on Windows alike.
                           "Your game file cannot be read (" +
                               io_error_text(std::error_code(2, std::system_category())) + "): " +
                               f.base.string() + ". Put it back where it was, or set up again."}));
  }
  {
    SCOPED_TRACE("update that is not a NUP");
    GameFixture f;
    f.write_record(f.complete_record(true));
    f.write_exe();
    // The base still matches, so the check gets as far as the update. The text is doubled to make
    // the file long enough to be refused for its header and not for its length.
    write_file(f.update,
               "plain text, long enough to hold a whole superblock of a package file."
               "plain text, long enough to hold a whole superblock of a package file.");
    auto ready = check_game_ready(f.config, f.paths);
    ASSERT_FALSE(ready.has_value());
    EXPECT_EQ(
        ready.error(),
        (LaunchError{LaunchError::Kind::GameFile,
                     "Your update game file cannot be read (not a NUP package (wrong "
                     "header)): " +
                         f.update.string() + ". Put it back where it was, or set up again."}));
  }
}

// The order of keys and additional keys such as "update" make no difference. A missing key, a
// null, another type or another letter case does, and a stored value that is no object never
// matches.
TEST(NupIdentityMatches, StoredValues) {
  const nup::NupIdentity identity{"ab12", "cd34", 4096};
  struct Case {
    std::string_view stored;
    bool matches;
  };
  const std::vector<Case> cases{
      {R"({"header":"ab12","toc":"cd34","size":4096})", true},
      {R"({"size":4096,"toc":"cd34","header":"ab12","update":null})", true},
      {R"({"header":"ab12","toc":"cd34","size":4096.0})", false},
      {R"({"header":"ab12","toc":"cd34","size":"4096"})", false},
      {R"({"header":"ab12","toc":"cd34","size":-4096})", false},
      {R"({"header":"ab12","toc":"cd34","size":4097})", false},
      {R"({"header":"AB12","toc":"cd34","size":4096})", false},
      {R"({"header":"ab12","size":4096})", false},
      {R"({"header":"ab12","toc":null,"size":4096})", false},
      {"null", false},
      {R"(["ab12","cd34",4096])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto stored = json::parse(c.stored);
    // Must stop the test here on failure, since the next line reads through the result.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(nup_identity_matches(*stored, identity), c.matches);
  }
}

void set_mtime(const fs::path& path, std::chrono::sys_time<std::chrono::milliseconds> when) {
  // The file clock may count from another epoch than the system clock, so the time has to be
  // converted and not just cast.
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// The summary is coarser than check_game_ready: a bare status "complete" with an executable is
// Complete, with no package recorded. It also sorts one case differently: a record that is an
// array is None here, while the readiness check calls the build incomplete.
TEST(GameStatus, StatusFromRecordAndExecutable) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> record;
    bool exe;
    BuildStatus expected;
  };
  const std::vector<Case> cases{
      {"nothing built", std::nullopt, false, BuildStatus::None},
      {"record not JSON", "{", true, BuildStatus::None},
      {"record an array", R"(["complete"])", true, BuildStatus::None},
      {"no status", R"({"nup":"x"})", true, BuildStatus::None},
      {"status not a string", R"({"status":1})", true, BuildStatus::None},
      {"unfinished", R"({"status":"romfs"})", true, BuildStatus::Incomplete},
      {"other letter case", R"({"status":"COMPLETE"})", true, BuildStatus::Incomplete},
      {"complete without executable", R"({"status":"complete"})", false, BuildStatus::Incomplete},
      {"complete", R"({"status":"complete"})", true, BuildStatus::Complete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFixture f;
    if (c.record) f.write_text(*c.record);
    if (c.exe) f.write_exe();
    EXPECT_EQ(game_status(f.config, f.paths).status, c.expected);
  }
}

// built_at is the executable's modification time as a text of Unix seconds. It is reported for an
// incomplete build too.
TEST(GameStatus, BuiltAtAndPackagePresence) {
  GameFixture f;
  f.write_text(R"({"status":"romfs"})");
  f.write_exe();
  set_mtime(game_exe_path(f.game), std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
  // A relative name of a file that does not exist: it appears in the state unchanged, as only the
  // base package has a presence flag.
  f.config.dlc_nup = "dlc.nup";

  GameState state = game_status(f.config, f.paths);
  EXPECT_EQ(state, (GameState{.nup = f.base.string(),
                              .update_nup = std::nullopt,
                              .dlc_nup = "dlc.nup",
                              .output = f.game.string(),
                              .status = BuildStatus::Incomplete,
                              .built_at = "1700000000",
                              .nup_present = true}));

  // Whole seconds, rounded down: half a second before 1970 lies before it. The C runtime that
  // sets the time for this case on Windows keeps whole seconds only, towards zero: 1970 itself.
  const bool sets_whole_seconds = !names::exe_suffix.empty();
  using std::chrono::milliseconds;
  using Case = std::pair<milliseconds, std::optional<std::string>>;
  // 1700000000900 ms is cut to 1700000000 s, and -100000 ms is 100 s before 1970 and gives none.
  // -500 ms tells the roundings apart: rounded down it is -1 s and gives none, cut towards zero it
  // would be "0".
  for (const auto& [when, expected] :
       {Case{milliseconds(1700000000900), "1700000000"}, Case{milliseconds(-100000), std::nullopt},
        Case{milliseconds(-500),
             sets_whole_seconds ? std::optional<std::string>("0") : std::nullopt}}) {
    set_mtime(game_exe_path(f.game), std::chrono::sys_time<milliseconds>(when));
    EXPECT_EQ(game_status(f.config, f.paths).built_at, expected) << when.count();
  }

  // A folder at the package's path does not count as a present package, and neither does a missing
  // file or no path at all.
  f.config.nup = (f.tmp / "packages").string();
  EXPECT_FALSE(game_status(f.config, f.paths).nup_present);
  f.config.nup = (f.tmp / "missing.nup").string();
  EXPECT_FALSE(game_status(f.config, f.paths).nup_present);
  f.config.nup.reset();
  EXPECT_FALSE(game_status(f.config, f.paths).nup_present);
}

TEST(GameStatus, JsonForm) {
  GameState state;
  state.nup = R"(C:\base.nup)";
  // The byte FF can never occur in UTF-8. The JSON must stay valid text all the same, so it comes
  // out as the replacement character U+FFFD, the bytes EF BF BD below.
  state.output = "game\xFF";
  state.status = BuildStatus::Complete;
  state.built_at = "1700000000";
  // The expected text is in three parts because a raw string literal does not read \x escapes.
  // Values that are not set appear as null and are not left out.
  EXPECT_EQ(game_state_to_json(state).dump(),
            R"({"nup":"C:\\base.nup","update_nup":null,"dlc_nup":null,"output":"game)"
            "\xEF\xBF\xBD"
            R"(","status":"complete","built_at":"1700000000","nup_present":false})");
}

TEST(LaunchErrorTexts, FailuresAndExitCodes) {
  const std::error_code denied = os::error_codes::system_error(os::error_codes::access_denied);
  // Built from the system's own message, so the test holds on each platform and in each language
  // of the system.
  const std::string denied_text =
      fmt::format("{} (os error {})", os::system_error_message(os::error_codes::access_denied),
                  os::error_codes::access_denied);
  EXPECT_EQ(launch_failure(denied), (LaunchError{LaunchError::Kind::Failed, denied_text}));
  // The same error in two forms: game_start_error puts a prefix before the text that
  // launch_failure gives, and both have the kind Failed.
  EXPECT_EQ(game_start_error(denied),
            (LaunchError{LaunchError::Kind::Failed, "Could not start the game: " + denied_text}));
  // These numbers leave the program as the exit codes of the headless start, whose tests expect
  // the same 64, 65 and 1.
  EXPECT_EQ(launch_exit_code(LaunchError::Kind::NeedsSetup), 64);
  EXPECT_EQ(launch_exit_code(LaunchError::Kind::GameFile), 65);
  EXPECT_EQ(launch_exit_code(LaunchError::Kind::Failed), 1);
}

}  // namespace
}  // namespace lrk
