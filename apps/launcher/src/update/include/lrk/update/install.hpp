// The update install: a staging folder beside the running launcher holding the new release, the
// update helper and its plan, then the hand-over to the helper and the end of the launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "lrk/base/result.hpp"
#include "lrk/base/semver.hpp"
#include "lrk/events/event_sink.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/update/release_client.hpp"
#include "lrk/update/release_list.hpp"

namespace lrk::update {

// The hand-over record the update applier reads from plan.json in the staging folder.
struct Plan {
  // The release folder to install into: the running launcher's folder.
  std::filesystem::path destination;
  // The launcher's process id; the applier waits for it to end.
  std::uint32_t parent = 0;
};

// {"destination":"…","parent":N}: compact, no line end. Fails when the destination is not valid
// Unicode text.
[[nodiscard]] Result<std::string> write_plan(const Plan& plan);

// Writes plan.json into the staging folder whole or not at all: the applier must never read half
// a plan. The error is write_plan's or the I/O error text.
[[nodiscard]] Status save_plan(const std::filesystem::path& staging, const Plan& plan);

// The first asset named exactly package_asset_name(tag), or none.
const Asset* find_package_asset(std::span<const Asset> assets, std::string_view tag);

// "Cannot write the update beside the compiler (<I/O error text>)".
std::string update_write_error(const std::error_code& error);

// The version parser's text, unchanged.
std::string version_error_text(const std::string& parse_error);

// What the install needs of the running launcher.
struct InstallContext {
  ReleaseSettings settings = default_release_settings();
  os::EnvLookup env = os::process_env();
  // Receives the download's update-progress events; must outlive the call.
  lrk::EventSink* events = nullptr;
  // The running program's path; none asks the system.
  std::optional<std::filesystem::path> program_path;
  // The launcher's process id, written into the plan and the staging folder's name. Required:
  // 0 is a broken invariant.
  std::uint32_t process_id = 0;
  // The Unix time in whole seconds as text, for the staging folder's name.
  std::function<std::string()> clock;
};

// The whole install, in order: the launcher's folder must hold build-info.json and
// engine/bundle.json as files ("Run the compiler from the downloaded release folder to install
// updates."); the newest release is chosen ("No compatible release is available") and must be
// newer than the launcher ("The compiler is already up to date."); the staging folder
// ".lrk-update-<seconds>-<pid>" is created as one new folder ("Cannot write the update beside
// the compiler (…)"); the package is downloaded to package.zip, extracted into new, and the
// version of new must equal the tag's ("The update package version does not match its release
// tag"); package.zip is removed; the INSTALLED command-line tool beside the launcher (never the
// downloaded one) is copied to update-helper; plan.json is written (whole or not at all); then
// update-helper is started with "--apply-update" and the staging folder, in a session of its
// own with all standard streams on the null device, and not waited for. Nothing from the
// package runs before the installed helper has installed it. A failure leaves the staging
// folder as it is; without plan.json and a started helper nothing picks it up. Blocks.
[[nodiscard]] Status run_update_install(const InstallContext& context);

// Ends the launcher with the given exit code; provided by the shell, which lets the window
// close and the program return that code.
using ExitRequest = std::function<void(int exit_code)>;

// run_update_install, then, when it succeeded, the request to end the launcher with 0, so that
// the helper, which waits for the launcher to end, can install.
[[nodiscard]] Status install_and_hand_over(const InstallContext& context,
                                           const ExitRequest& exit_launcher);

}  // namespace lrk::update
