// The update install against a local release server: the refusals before anything is written,
// the staging folder, the version check, and the hand-over to a stand-in helper that records
// how it was started.
#include "lrk/update/install.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "lrk/base/sha256.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/update/release_choice.hpp"
#include "package_maker.hpp"
#include "release_server.hpp"

namespace {

namespace fs = std::filesystem;
using lrk::testing::FakeEnv;
using lrk::testing::read_file_bytes;
using lrk::testing::ReleaseServer;
using lrk::testing::Route;
using lrk::testing::write_file_bytes;

class CountingSink final : public lrk::EventSink {
 public:
  // Each payload replaces the one before; the hand-over test needs only the final value, 1.0.
  void emit(std::string_view, std::string payload_json) override { last = payload_json; }
  std::string last;
};

// A set, because a directory is listed in no fixed order. A missing folder makes the iterator
// throw, so comparing with an empty set also proves that the folder exists.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    fs::create_directories(release / "engine");
    write_file_bytes(release / "build-info.json", R"({"compiler_version":"0.1.1"})");
    write_file_bytes(release / "engine" / "bundle.json", "{}");
    // The installed command-line tool: records its arguments, its standard streams and its
    // session, then ends.
    write_file_bytes(
        release / lrk::names::cli_exe,
        "#!/bin/sh\n"
        "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
        "err=$(readlink /proc/$$/fd/2)\n"
        "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "printf '%s\\n' \"$#\" \"$@\" \"$in\" \"$out\" \"$err\" \"$session\" \"$$\" > '" +
            record.string() + ".part'\n" + "mv '" + record.string() + ".part' '" + record.string() +
            "'\n");
    // The script is started as a program, so it needs the execute bit, which a newly written file
    // lacks.
    fs::permissions(release / lrk::names::cli_exe, fs::perms::owner_all);
    context.settings = server.settings();
    context.env = FakeEnv().lookup();
    context.events = &sink;
    context.program_path = release / lrk::names::launcher_exe;
    context.process_id = static_cast<std::uint32_t>(::getpid());
    // Reads `seconds` at each call, so raising it in a test changes the name of the next staging
    // folder.
    context.clock = [this] { return std::to_string(seconds); };
  }

  // Publishes one release whose package carries `files`.
  void publish(const std::string& tag, const lrk::testing::PackageFiles& files,
               const std::string& extra_release = "") {
    // A new number for each call, so that publishing again never rewrites an archive served
    // before.
    const fs::path served = dir / ("served-" + std::to_string(published++) + ".zip");
    ASSERT_TRUE(lrk::testing::make_package(dir / "work", served, tag, {files, {}, {}, {}}));
    const std::string bytes = read_file_bytes(served);
    // Size and digest come from the bytes actually served, so a published release passes the
    // integrity check unless a test changes its route afterwards. extra_release goes in front of
    // this release and has to bring its own trailing comma.
    const std::string list =
        "[" + extra_release + R"({"tag_name":")" + tag + R"(","draft":false,"assets":[{"name":")" +
        lrk::update::package_asset_name(tag) + R"(","url":")" + server.api_base() +
        R"(/releases/assets/5","size":)" + std::to_string(bytes.size()) + R"(,"digest":"sha256:)" +
        lrk::sha256_hex(bytes) + R"("}]}])";
    server.set_route("/repos/owner/larkspur/releases?per_page=100", Route::ok(list));
    // The asset address only redirects; the package is served at /storage/5 on the second origin,
    // which is the route that tests replace to break a download.
    server.set_route("/repos/owner/larkspur/releases/assets/5",
                     Route::redirect(server.origin(1) + "/storage/5"));
    server.set_route("/storage/5", Route::file(served));
  }

  fs::path staging() const {
    // Rebuilds the name the install is expected to choose, such as .lrk-update-1700000000-4242 for
    // process 4242.
    return release / (".lrk-update-" + std::to_string(seconds) + "-" + std::to_string(::getpid()));
  }
  std::vector<std::string> staging_folders() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(release)) {
      const std::string name = entry.path().filename().string();
      // Matches the prefix alone, so a staging folder is found even if its time or process id is
      // not the expected one.
      if (name.starts_with(".lrk-update-")) found.push_back(name);
    }
    return found;
  }
  // The stand-in helper's record, once it has run; empty after a few seconds without one.
  std::vector<std::string> helper_record() const {
    // The helper runs on its own, so its record is polled for, up to 1000 times 10 ms. The script
    // writes a .part file and renames it, so a record that exists is complete.
    for (int i = 0; i < 1000 && !fs::exists(record); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string install() {
    auto done = lrk::update::run_update_install(context);
    return done ? "" : done.error();
  }

  lrk::testing::TempDir dir;
  ReleaseServer server;
  fs::path release = dir / "release";
  fs::path record = dir / "helper-record.txt";
  CountingSink sink;
  lrk::update::InstallContext context;
  long seconds = 1700000000;
  int published = 0;
};

TEST_F(InstallTest, StagesTheReleaseAndHandsOverToTheInstalledHelper) {
  ASSERT_TRUE(server.started());
  auto files = lrk::testing::release_files("0.2.0");
  // Differs from the installed tool, so that comparing the contents later tells which of the two
  // became the helper.
  files[std::string(lrk::names::cli_exe)] = "#!/bin/sh\necho the downloaded tool must not run\n";
  publish("v0.2.0", files);
  // No exit code the install passes on, so a callback that was never called is noticed.
  int exit_code = -1;
  const auto done =
      lrk::update::install_and_hand_over(context, [&](int code) { exit_code = code; });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(sink.last, "1.0");

  const fs::path staged = staging();
  // package.zip is gone by now: a successful install leaves just the extracted files, the plan and
  // the helper.
  EXPECT_EQ(names_in(staged), (std::set<std::string>{"new", "plan.json", "update-helper"}));
  for (const auto& [path, content] : files)
    EXPECT_EQ(read_file_bytes(staged / "new" / path), content);
  EXPECT_EQ(read_file_bytes(staged / "plan.json"), R"({"destination":")" + release.string() +
                                                       R"(","parent":)" +
                                                       std::to_string(::getpid()) + "}");
  // The helper is the tool installed beside the launcher, not the one just downloaded.
  EXPECT_EQ(read_file_bytes(staged / "update-helper"), read_file_bytes(release / "lrk-cli"));

  // The script prints one value a line: the argument count, the two arguments, its three standard
  // streams, its session id and its process id, eight in all. A process leads its session when the
  // last two are equal.
  const auto lines = helper_record();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "2");
  EXPECT_EQ(lines[1], "--apply-update");
  EXPECT_EQ(lines[2], staged.string());
  EXPECT_EQ(lines[3], "/dev/null");
  EXPECT_EQ(lines[4], "/dev/null");
  EXPECT_EQ(lines[5], "/dev/null");
  EXPECT_EQ(lines[6], lines[7]) << "the helper leads a session of its own";
  // The release folder's own entries are untouched.
  EXPECT_EQ(read_file_bytes(release / "build-info.json"), R"({"compiler_version":"0.1.1"})");
}

TEST_F(InstallTest, RefusesBeforeWritingAnything) {
  ASSERT_TRUE(server.started());
  const std::string not_a_release =
      "Run the compiler from the downloaded release folder to install updates.";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string tag;  // published, with a package of its own version; "" for an empty list
    std::string error;
    // False where the installed folder itself is refused: that must happen before any request. The
    // version can be judged only after the list has been fetched.
    bool asks_server;
  };
  // The tags cover an equal and an older version, and 0.1.1-rc.1, which as a pre-release ranks
  // below the installed 0.1.1.
  const Case cases[] = {
      {"no build-info.json", [&] { fs::remove(release / "build-info.json"); }, "v0.2.0",
       not_a_release, false},
      {"build-info.json is a folder",
       [&] {
         fs::remove(release / "build-info.json");
         fs::create_directories(release / "build-info.json");
       },
       "v0.2.0", not_a_release, false},
      {"engine without bundle.json", [&] { fs::remove(release / "engine" / "bundle.json"); },
       "v0.2.0", not_a_release, false},
      {"same version", [] {}, "0.1.1", "The compiler is already up to date.", true},
      {"older version", [] {}, "v0.1.0", "The compiler is already up to date.", true},
      {"pre-release of the same version", [] {}, "0.1.1-rc.1",
       "The compiler is already up to date.", true},
      {"empty list", [] {}, "", "No compatible release is available", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests add up over the cases, so each case compares with the count at its own start.
    const auto before = server.requests().size();
    if (c.tag.empty()) {
      server.set_route("/repos/owner/larkspur/releases?per_page=100", Route::ok("[]"));
    } else {
      publish(c.tag, lrk::testing::release_files(c.tag));
    }
    c.prepare();
    EXPECT_EQ(install(), c.error);
    EXPECT_EQ(server.requests().size() > before, c.asks_server);
    EXPECT_TRUE(staging_folders().empty());
    // Restores the installed release for the next case. remove_all and not a plain overwrite,
    // because one case leaves a folder under this name.
    fs::remove_all(release / "build-info.json");
    write_file_bytes(release / "build-info.json", R"({"compiler_version":"0.1.1"})");
    write_file_bytes(release / "engine" / "bundle.json", "{}");
  }
}

TEST_F(InstallTest, InstallsOnlyAPackageOfTheTagsOwnVersion) {
  ASSERT_TRUE(server.started());
  struct Case {
    std::string tag;
    std::string version;  // in the package's build-info.json
    std::string error;
  };
  // A leading v of the tag is dropped, then the versions must match exactly: v0.2.0 does not
  // accept 0.2.0+abc. The second case shows that 0.1.1+build.2 counts as newer than the installed
  // 0.1.1.
  const Case cases[] = {
      {"v0.2.0", "0.2.0", ""},
      {"0.1.1+build.2", "0.1.1+build.2", ""},
      {"v0.2.1", "0.2.0", "The update package version does not match its release tag"},
      {"v0.2.0", "0.2.0+abc", "The update package version does not match its release tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " holding " + c.version);
    // Without a new time the second install would meet the staging folder of the first and fail on
    // that.
    ++seconds;
    publish(c.tag, lrk::testing::release_files(c.version));
    EXPECT_EQ(install(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(names_in(staging()), (std::set<std::string>{"new", "plan.json", "update-helper"}));
    } else {
      // The version is read from the extracted files, so a mismatch is found after extraction and
      // before package.zip is removed.
      EXPECT_EQ(names_in(staging()), (std::set<std::string>{"new", "package.zip"}));
    }
  }
}

TEST_F(InstallTest, LeavesAFailedStagingFolderThatNothingPicksUp) {
  ASSERT_TRUE(server.started());
  const std::string top = lrk::update::package_top_folder("v0.2.0");
  // A stand-in entry renamed to one that climbs out, of the same length.
  const std::string climbing = top + "/engine/../../../x.dll";
  // Ten letters stand for the ten characters of "../../../x". The lengths must match because the
  // renaming happens in the finished archive.
  const std::string stand_in = top + "/engine/" + std::string(10, 'a') + ".dll";
  ASSERT_EQ(climbing.size(), stand_in.size());
  auto slipping = lrk::testing::release_files("0.2.0");
  // The package's file names are relative to the top folder, so that prefix and its slash are cut
  // off.
  slipping[stand_in.substr(top.size() + 1)] = "x";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string error;
    std::set<std::string> left;
  };
  // Ordered by how far the install gets. A failed request leaves an empty staging folder, a wrong
  // digest leaves the archive, and a refused entry leaves the archive and the files extracted so
  // far. Without the installed tool, the archive is already removed when copying the helper fails.
  // That case must stay last, since the loop does not put the tool back.
  const Case cases[] = {
      {"package cannot be fetched",
       [&] { server.set_route("/storage/5", Route::answer(500)); },
       "Could not download the update from GitHub",
       {}},
      {"package damaged in transit",
       [&] { server.set_route("/storage/5", Route::ok("not the package")); },
       "Update integrity check failed. The installed compiler was kept.",
       {"package.zip"}},
      {"package that climbs out of its folder",
       [&] {
         const fs::path served = dir / "slipping.zip";
         ASSERT_TRUE(
             lrk::testing::make_package(dir / "work", served, "v0.2.0", {slipping, {}, {}, {}}));
         std::string bytes = read_file_bytes(served);
         ASSERT_EQ(lrk::testing::rename_entry(bytes, stand_in, climbing), 2);
         write_file_bytes(served, bytes);
         // Describes the patched bytes, so size and digest match and the package is refused by the
         // extraction, not by the integrity check.
         const std::string list = R"([{"tag_name":"v0.2.0","draft":false,"assets":[{"name":")" +
                                  lrk::update::package_asset_name("v0.2.0") + R"(","url":")" +
                                  server.api_base() + R"(/releases/assets/5","size":)" +
                                  std::to_string(bytes.size()) + R"(,"digest":"sha256:)" +
                                  lrk::sha256_hex(bytes) + R"("}]}])";
         server.set_route("/repos/owner/larkspur/releases?per_page=100", Route::ok(list));
         server.set_route("/storage/5", Route::file(served));
       },
       "Unsafe path in update archive",
       {"new", "package.zip"}},
      {"no installed command-line tool",
       [&] { fs::remove(release / lrk::names::cli_exe); },
       "No such file or directory (os error 2)",
       {"new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++seconds;
    publish("v0.2.0", lrk::testing::release_files("0.2.0"));
    // Runs after publish, which has just set working routes, so that the case can replace one of
    // them.
    c.prepare();
    EXPECT_EQ(install(), c.error);
    EXPECT_EQ(names_in(staging()), c.left);
  }
  EXPECT_FALSE(fs::exists(dir / "x.dll"));
  EXPECT_FALSE(fs::exists(record)) << "no helper may start after a failed install";
}

TEST_F(InstallTest, NeverReusesAStagingFolder) {
  ASSERT_TRUE(server.started());
  publish("v0.2.0", lrk::testing::release_files("0.2.0"));
  // Takes the name the install will choose, as the clock stands still between the two.
  fs::create_directories(staging());
  write_file_bytes(staging() / "left-by-the-first.txt", "x");
  EXPECT_EQ(install(), "Cannot write the update beside the compiler (File exists (os error 17))");
  // The folder keeps just its old file: nothing was added to it and nothing removed.
  EXPECT_EQ(names_in(staging()), (std::set<std::string>{"left-by-the-first.txt"}));

}

TEST_F(InstallTest, NamesTheSystemsErrorWhenTheReleaseFolderIsReadOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ASSERT_TRUE(server.started());
  publish("v0.2.0", lrk::testing::release_files("0.2.0"));
  // Reading and entering stay allowed, so the installed release is still recognised and the
  // failure comes from creating the staging folder.
  fs::permissions(release, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(install(),
            "Cannot write the update beside the compiler (Permission denied (os error 13))");
  // Gives the write permission back so that the temporary folder can be removed. The check above
  // is an EXPECT, so this line runs even when it fails.
  fs::permissions(release, fs::perms::owner_all);
}

TEST(Plan, IsOneCompactLineWithTheDestinationEscaped) {
  // Quote, backslash and newline are escaped, while the two bytes of é pass through as UTF-8.
  EXPECT_EQ(lrk::update::write_plan({"/opt/Lark \"spur\"\\\n\xc3\xa9", 4242}),
            "{\"destination\":\"/opt/Lark \\\"spur\\\"\\\\\\n\xc3\xa9\",\"parent\":4242}");
  // The byte 0xff cannot occur in UTF-8, so no plan is written, rather than one naming a changed
  // path.
  EXPECT_FALSE(lrk::update::write_plan({"/opt/\xff", 1}));
}

}  // namespace
