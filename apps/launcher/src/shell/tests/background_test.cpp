// The background commands: the search roots, the second probe, and the update install's
// refusals and its order of exit request, flag and answer against a local release server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/sha256.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/update/release_choice.hpp"
#include "package_maker.hpp"
#include "release_server.hpp"
#include "shell_fixture.hpp"

namespace lrk::shell {
namespace {

namespace fs = std::filesystem;

// The folder of the chosen package is searched first and the program's folder, here "/app", last.
TEST(NupSearchRoots, TheBasePackagesFolderComesFirst) {
  struct Case {
    std::optional<std::string> nup;
    std::vector<fs::path> roots;
  };
  // A bare "base.nup" still yields a first root, the empty path, while no package and "/" yield
  // none. "/base.nup" does give "/", so the root folder is left out just when it is the whole
  // text. "games/sub/" counts as an entry named sub inside games.
  const Case cases[] = {
      {std::nullopt, {"/app"}},
      {"/games/base.nup", {"/games", "/app"}},
      {"base.nup", {"", "/app"}},
      {"games/sub/", {"games", "/app"}},
      {"/", {"/app"}},
      {"/base.nup", {"/", "/app"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nup_search_roots(c.nup, "/app"), c.roots) << c.nup.value_or("(none)");
  }
}

// The first probe throws and the second returns a record. The count shows that there is exactly
// one retry, and the answer must come from the second probe.
TEST(SystemInfo, AFailedProbeIsMadeOnceMore) {
  int probes = 0;
  const std::string answer = system_info([&] {
    if (++probes == 1) throw std::runtime_error("driver crashed");
    system::SystemInfo info;
    info.os = "Test OS";
    return info;
  });
  EXPECT_EQ(probes, 2);
  EXPECT_TRUE(answer.starts_with(R"({"os":"Test OS",)")) << answer;
}

// Lays out an installed release in the temporary folder and pairs it with a local release server.
// The member initialisers run before the constructor's body, so the release path is ready when the
// files are written. The server replaces the real service once a test has called use_server.
class InstallUpdateTest : public lrk::testing::ShellTest {
 protected:
  InstallUpdateTest() {
    fs::create_directories(release / "engine");
    EXPECT_TRUE(write_file_atomic(release / "build-info.json", R"({"compiler_version":"0.1.1"})"));
    EXPECT_TRUE(write_file_atomic(release / "engine" / "bundle.json", "{}"));
    // The installed command-line tool, which becomes the helper: a program that only ends, the
    // same on every system (a script would not start on Windows). The gh stand-in does nothing
    // without its fake-gh.txt.
    fs::copy_file(LRK_FAKE_GH, release / names::cli_exe);
  }

  // Call it after checking that the server started and before any update command. The program path
  // places the launcher inside the fixture's release folder, and the fake environment keeps the
  // machine's own variables out of the test.
  void use_server() {
    app()->update_source.settings = server.settings();
    app()->update_source.env = lrk::testing::FakeEnv().lookup();
    app()->update_source.program_path = release / names::launcher_exe;
  }

  // Builds a real package and describes it in a release list, with the size and SHA-256 taken from
  // the bytes that are served, so the two agree. The asset's url in the list and the second route
  // must name the same path. A failed ASSERT here leaves this function but not the test that
  // called it.
  void publish(const std::string& tag) {
    const fs::path served = temp / "served.zip";
    ASSERT_TRUE(lrk::testing::make_package(temp / "work", served, tag,
                                           {lrk::testing::release_files("0.2.0"), {}, {}, {}}));
    const auto bytes = read_file(served);
    ASSERT_TRUE(bytes);
    server_list = lrk::testing::Route::ok(
        R"([{"tag_name":")" + tag + R"(","draft":false,"assets":[{"name":")" +
        update::package_asset_name(tag) + R"(","url":")" + server.api_base() +
        R"(/releases/assets/5","size":)" + std::to_string(bytes->size()) + R"(,"digest":"sha256:)" +
        sha256_hex(*bytes) + R"("}]}])");
    server.set_route("/repos/owner/larkspur/releases?per_page=100", server_list);
    server.set_route("/repos/owner/larkspur/releases/assets/5", lrk::testing::Route::file(served));
  }

  fs::path release = temp / "release";
  lrk::testing::ReleaseServer server;
  // Kept after publish so that a test can serve the same list again with other timing.
  lrk::testing::Route server_list;
};

TEST_F(InstallUpdateTest, RefusedWhileABuildTheGameOrAnotherInstallRuns) {
  ASSERT_TRUE(server.started());
  use_server();
  // One flag is set at a time and cleared before the next, so each has to cause the refusal by
  // itself.
  for (Guarded<bool>* flag : {&app()->building, &app()->playing, &app()->updating}) {
    *flag->lock() = true;
    EXPECT_EQ(install_update(*app(), *host).error(), update_refusal);
    *flag->lock() = false;
  }
  EXPECT_TRUE(server.requests().empty()) << "nothing is asked of the release service";
  // A refused install must not leave the flag set, or later installs would be refused too.
  EXPECT_FALSE(*app()->updating.lock());
}

TEST_F(InstallUpdateTest, AFailedInstallClearsTheFlagAndKeepsTheLauncher) {
  ASSERT_TRUE(server.started());
  use_server();
  // An empty list is a valid answer with nothing to install, so the failure comes after the flag
  // check and before any progress is sent.
  server.set_route("/repos/owner/larkspur/releases?per_page=100", lrk::testing::Route::ok("[]"));
  EXPECT_EQ(call("install_update"), lrk::testing::failed("No compatible release is available"));
  EXPECT_FALSE(*app()->updating.lock());
  EXPECT_TRUE(emitted("update-progress").empty());
  for (const auto& entry : journal->entries()) EXPECT_FALSE(entry.starts_with("exit"));
}

TEST_F(InstallUpdateTest, ASuccessAsksToEndBeforeItClearsTheFlagAndAnswers) {
  ASSERT_TRUE(server.started());
  use_server();
  publish("v0.2.0");
  // The flag is read back at the moment the exit request arrives.
  bool updating_at_exit = false;
  // Passes each call on to the fixture's host and notes the flag on the way. It locks the flag
  // inside the exit request, so the install must not hold that lock while it asks to end.
  struct FlagHost final : Host {
    FlagHost(Host& recorder, App& watched, bool& flag)
        : inner(recorder), state(watched), seen(flag) {}
    void emit(std::string_view event, std::string payload) override {
      inner.emit(event, std::move(payload));
    }
    void exit_application(int code) override {
      seen = *state.updating.lock();
      inner.exit_application(code);
    }
    Host& inner;
    App& state;
    bool& seen;
  };
  // Keeps the fixture's host alive, since FlagHost holds it by reference.
  const auto recording = host;
  host = std::make_shared<FlagHost>(*recording, *app(), updating_at_exit);
  EXPECT_EQ(call("install_update"), lrk::testing::ok("null"));
  EXPECT_TRUE(updating_at_exit);
  EXPECT_FALSE(*app()->updating.lock());
  const auto entries = journal->entries();
  // Stops here on a short journal, where size() - 2 would wrap around as an unsigned number.
  ASSERT_GE(entries.size(), 2u);
  // The exit request is the last entry but one and the answer is the last, which fixes their
  // order.
  EXPECT_EQ(entries[entries.size() - 2], "exit 0");
  EXPECT_TRUE(entries.back().starts_with("answer install_update"));
  EXPECT_FALSE(emitted("update-progress").empty());
  EXPECT_EQ(emitted("update-progress").back(), "1.0");
}

TEST_F(InstallUpdateTest, TwoChecksRunAtOnceAndTheWindowWaitsForNeither) {
  ASSERT_TRUE(server.started());
  use_server();
  publish("v0.2.0");
  // The release list takes a while; both checks are under way before either answers.
  server.set_route("/repos/owner/larkspur/releases?per_page=100", [&] {
    // A copy, so the stored list keeps its own timing; publish must have filled it before.
    auto route = server_list;
    route.delay = 1.0;
    return route;
  }());
  const auto first = send("check_updates");
  const auto second = send("check_updates");
  ASSERT_TRUE(first && second);
  // Answered while both checks still wait for the delayed list, which shows that they do not
  // occupy the thread that takes commands.
  EXPECT_EQ(call("list_pads"), lrk::testing::ok("[]")) << "the main thread is free meanwhile";
  // A wait of zero only looks: neither check may have answered by now.
  EXPECT_FALSE(journal->wait_for("answer check_updates", std::chrono::milliseconds(0)));
  const std::string status = R"({"current":"0.1.1","latest":"v0.2.0","available":true,)"
                             R"("previous_error":null})";
  EXPECT_EQ(answer_of(*first), lrk::testing::ok(status));
  EXPECT_EQ(answer_of(*second), lrk::testing::ok(status));
}

}  // namespace
}  // namespace lrk::shell
