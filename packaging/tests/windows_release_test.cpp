// The Windows release archive the packing script makes, under Wine: its layout as the updater
// checks it, and an update of a release folder unpacked from it to a newer archive of the same
// script, driven through the launcher's own update commands, with the real download through
// WinHTTP, the staging, the real update helper and the restart of the release's launcher.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_tools.hpp"
#include "lrk/base/atomic_file.hpp"
#include "lrk/base/sha256.hpp"
#include "lrk/base/text.hpp"
#include "lrk/config/build_info.hpp"
#include "lrk/config/config.hpp"
#include "lrk/os/lock_file.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/testing/captured_process.hpp"
#include "lrk/testing/eventually.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/update/extract.hpp"
#include "lrk/update/release_choice.hpp"
#include "message_box_answer.hpp"
#include "release_server.hpp"
#include "wine_host.hpp"

namespace {

namespace fs = std::filesystem;
namespace names = lrk::names;
using lrk::testing::TempDir;

// Paths the build gives as host paths, as this program under Wine names them.
fs::path from_host(const std::string& host_path) {
  const auto calls = lrk::wine::host_calls();
  return calls ? fs::path(lrk::wine::windows_path(*calls, host_path)) : fs::path(host_path);
}

fs::path current_archive() { return from_host(LRK_RELEASE_ARCHIVE); }
fs::path newer_archive() { return from_host(LRK_RELEASE_NEWER_ARCHIVE); }

// Unpacked with the host's unzip, which knows nothing of the updater; the release folder inside.
fs::path unpack(const fs::path& archive, const std::string& tag, const fs::path& into) {
  EXPECT_EQ(lrk::testing::run_program(LRK_UNZIP,
                                      {"-q", lrk::path_text(archive), "-d", lrk::path_text(into)}),
            0)
      << archive;
  return into / lrk::update::package_top_folder(tag);
}

// Relative path -> SHA-256 of every file below the folder, and "<path>/" of every folder; the
// top-level names `skip` leaves out are not looked at.
std::map<std::string, std::string> snapshot(
    const fs::path& root, const std::function<bool(const std::string&)>& skip = {}) {
  std::map<std::string, std::string> files;
  for (const auto& top : fs::directory_iterator(root)) {
    const std::string name = lrk::path_text(top.path().filename());
    if (skip && skip(name)) continue;
    std::vector<fs::directory_entry> entries = {top};
    if (top.is_directory()) {
      for (const auto& entry : fs::recursive_directory_iterator(top.path()))
        entries.push_back(entry);
    }
    for (const auto& entry : entries) {
      const std::string rel = lrk::path_text(entry.path().lexically_relative(root));
      if (entry.is_directory()) {
        files[rel + "/"] = "";
      } else {
        files[rel] = lrk::sha256_hex(lrk::read_file(entry.path()).value_or("<unreadable>"));
      }
    }
  }
  return files;
}

// The process showing a "Larkspur" message box whose program is `program`, or 0.
DWORD message_box_process_of(const fs::path& program) {
  struct Search {
    const fs::path* program;
    DWORD found;
  } search{&program, 0};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (lrk::testing::find_message_box(process) != window) return TRUE;
        HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
        if (handle == nullptr) return TRUE;
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        const bool named = ::QueryFullProcessImageNameW(handle, 0, image.data(), &size) != 0;
        ::CloseHandle(handle);
        image.resize(named ? size : 0);
        std::error_code error;
        if (!named || !fs::equivalent(image, *wanted->program, error)) return TRUE;
        wanted->found = process;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(WindowsRelease, HoldsOneFolderWithExactlyTheReleaseEntries) {
  EXPECT_EQ(lrk::path_text(current_archive().filename()),
            lrk::update::package_asset_name(LRK_RELEASE_TAG));
  TempDir temp;
  const fs::path release = unpack(current_archive(), LRK_RELEASE_TAG, temp / "unpacked");
  std::vector<fs::path> tops;
  for (const auto& entry : fs::directory_iterator(temp / "unpacked")) tops.push_back(entry.path());
  EXPECT_EQ(tops, std::vector<fs::path>{release});
  std::set<std::string> entries;
  for (const auto& entry : fs::directory_iterator(release)) {
    entries.insert(lrk::path_text(entry.path().filename()));
  }
  EXPECT_EQ(entries,
            std::set<std::string>(names::release_entries.begin(), names::release_entries.end()));
}

TEST(WindowsRelease, IsAPackageTheUpdaterInstalls) {
  TempDir temp;
  const auto extracted =
      lrk::update::extract_update(current_archive(), temp / "new", LRK_RELEASE_TAG);
  ASSERT_TRUE(extracted) << extracted.error();
  const auto version = lrk::read_compiler_version(temp / "new");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, *lrk::update::tag_version(LRK_RELEASE_TAG));
}

TEST(WindowsRelease, UpdatesThroughItsHelperAndStartsTheNewReleasesLauncher) {
  TempDir temp;
  const fs::path release = unpack(current_archive(), LRK_RELEASE_TAG, temp / "installed");
  const fs::path launcher = release / names::launcher_exe;
  const auto installed = snapshot(release);
  const auto published =
      snapshot(unpack(newer_archive(), LRK_RELEASE_NEWER_TAG, temp / "published"));
  ASSERT_FALSE(installed.empty());
  ASSERT_NE(installed, published) << "the two releases differ at least in their version";

  // The player's data, which an update never touches.
  const fs::path data = temp / "data";
  ASSERT_TRUE(lrk::save_config(data, lrk::Config{}));
  lrk::testing::write_file(data / names::sorel_pending_ini, "[Graphics]\nfps = 120\n");
  const auto data_before = snapshot(data);

  lrk::testing::ReleaseServer server;
  ASSERT_TRUE(server.started());
  const std::string package = lrk::read_file(newer_archive()).value_or("");
  ASSERT_FALSE(package.empty());
  server.set_route(
      "/repos/owner/larkspur/releases?per_page=100",
      lrk::testing::Route::ok(
          R"([{"tag_name":")" LRK_RELEASE_NEWER_TAG R"(","draft":false,"assets":[{"name":")" +
          lrk::path_text(newer_archive().filename()) + R"(","url":")" + server.api_base() +
          R"(/releases/assets/1","size":)" + std::to_string(package.size()) +
          R"(,"digest":"sha256:)" + lrk::sha256_hex(package) + R"("}]}])"));
  server.set_route("/repos/owner/larkspur/releases/assets/1",
                   lrk::testing::Route::file(newer_archive()));

  // The launcher's update commands, in a process that ends when the install asks it to.
  lrk::os::SpawnOptions options;
  options.program = from_host(LRK_LAUNCHER_UPDATE_DRIVER);
  options.args = {server.api_base(), lrk::path_text(launcher)};
  options.env_set = {{"LRK_DATA_DIR", lrk::path_text(data)}};
  auto driver = lrk::testing::start_captured(std::move(options), temp.path(), 0);
  const std::uint32_t driver_id = driver.child.id();
  const auto driven = lrk::testing::finish_captured(driver);
  EXPECT_EQ(lrk::testing::lines_of(driven.out),
            (std::vector<std::string>{
                R"(answer check_updates ok {"current":"0.1.1","latest":")" LRK_RELEASE_NEWER_TAG
                R"(","available":true,"previous_error":null})",
                "answer install_update ok null", "exit 0", "emit update-progress 1.0",
                // Nothing was installed while the launcher ran.
                "release at exit 0.1.1"}));
  ASSERT_EQ(driven.code, 0) << driven.err;

  // Once the launcher has ended, the helper installs and starts the release's launcher, which
  // here has no web view loader beside it and says so.
  DWORD restarted = 0;
  lrk::testing::eventually([&] { return (restarted = message_box_process_of(launcher)) != 0; },
                           std::chrono::minutes(3));
  ASSERT_NE(restarted, 0u) << "the release's launcher never showed itself";
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, restarted);
  ASSERT_NE(process, nullptr);
  const auto texts = lrk::testing::answer_message_box(restarted);
  const DWORD waited = ::WaitForSingleObject(process, 20000);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  EXPECT_TRUE(lrk::testing::has_text_with(texts, L"WebView2Loader.dll is missing"));
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(code, 101u);

  // The helper has let go of the release folder once its lock can be taken.
  EXPECT_TRUE(lrk::testing::eventually([&] {
    auto lock = lrk::os::LockFile::try_lock(release / ".lrk-update.lock");
    return lock && lock->has_value();
  }));

  // The release folder is exactly the new release, beside the one staging folder and the lock.
  std::vector<std::string> staging_names;
  for (const auto& entry : fs::directory_iterator(release)) {
    const std::string name = lrk::path_text(entry.path().filename());
    if (name.starts_with(".lrk-update-")) staging_names.push_back(name);
  }
  ASSERT_EQ(staging_names.size(), 1u);
  EXPECT_TRUE(staging_names[0].ends_with("-" + std::to_string(driver_id))) << staging_names[0];
  EXPECT_EQ(
      snapshot(release, [](const std::string& name) { return name.starts_with(".lrk-update"); }),
      published);
  EXPECT_TRUE(fs::is_regular_file(release / ".lrk-update.lock"));

  // The staging folder: the old release in the backup, the helper made from the installed
  // command-line tool, the outcome, and no package left.
  const fs::path staging = release / staging_names[0];
  EXPECT_EQ(lrk::testing::read_bytes(staging / "result.log"), "Update installed");
  EXPECT_EQ(snapshot(staging / "backup"), installed);
  EXPECT_EQ(lrk::sha256_hex(lrk::read_file(staging / names::update_helper_exe).value_or("")),
            installed.at(std::string(names::cli_exe)));
  EXPECT_FALSE(fs::exists(staging / "package.zip"));

  EXPECT_EQ(snapshot(data), data_before);
}

}  // namespace
