// The update applier: the --apply-update mode of lrk-cli. It waits for the launcher to end,
// installs a staged release into the release folder with a backup and a rollback, records the
// outcome in result.log and starts the launcher again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>

#include "lrk/base/result.hpp"
#include "lrk/os/lock_file.hpp"
#include "lrk/os/process_wait.hpp"
#include "lrk/paths/names.hpp"

namespace lrk {

using names::release_entries;

// Names inside the release folder and its staging folder.
inline constexpr std::string_view staging_prefix = ".lrk-update-";
inline constexpr std::string_view update_lock_name = ".lrk-update.lock";
inline constexpr std::string_view plan_json_name = "plan.json";
inline constexpr std::string_view staged_release_name = "new";
inline constexpr std::string_view backup_name = "backup";
inline constexpr std::string_view result_log_name = "result.log";
// The variable through which the restarted launcher learns of a failed install.
inline constexpr std::string_view update_error_variable = "LRK_UPDATE_ERROR";
inline constexpr std::string_view update_installed_text = "Update installed";

// plan.json as the updater writes it.
struct Plan {
  std::filesystem::path destination;  // the release folder
  std::uint32_t parent = 0;           // the launcher's process id
};

// Reads plan.json's contents. Members the reader does not know are skipped, so that a plan
// written by a newer release still reads. Errors: "the file does not hold valid UTF-8 text" or
// the JSON reader's text.
[[nodiscard]] Result<Plan> parse_plan(std::string_view bytes);

// What the restarted launcher finds in LRK_UPDATE_ERROR.
enum class UpdateErrorChange {
  Keep,    // as the applier inherited it: nothing needed installing
  Remove,  // the install succeeded
  Set,     // the install failed; the value is LauncherStart::update_error
};

// How the launcher is started again: no arguments, standard streams inherited, in a session of
// its own, not waited for.
struct LauncherStart {
  std::filesystem::path program;      // the launcher in the canonical release folder
  std::filesystem::path working_dir;  // the canonical release folder
  UpdateErrorChange change = UpdateErrorChange::Keep;
  std::string update_error;  // only with UpdateErrorChange::Set
};

// Moves a file or folder, replacing a file at the target. Returns the system's error, if any.
using MoveEntryFn = std::function<std::error_code(const std::filesystem::path& from,
                                                  const std::filesystem::path& to)>;
// Starts the launcher without waiting for it. Returns the system's error, if any.
using StartLauncherFn = std::function<std::error_code(const LauncherStart& start)>;
// Waits for the launcher's process (by id) to end, at most the given time.
using WaitForLauncherFn =
    std::function<os::ProcessWait(std::uint32_t id, std::chrono::milliseconds timeout)>;

// The real operations behind the seams. A move that another program's open handle refuses for a
// moment is tried again for a few seconds before its error is returned.
std::error_code move_release_entry(const std::filesystem::path& from,
                                   const std::filesystem::path& to);
std::error_code start_launcher(const LauncherStart& start);

struct ApplyOptions {
  // How long the launcher's process may take to end before the update is left staged.
  std::chrono::milliseconds launcher_wait{120'000};
  // The lock is tried this many times, with this pause after each refusal (about 120 s).
  int lock_attempts = 1200;
  std::chrono::milliseconds lock_retry_pause{100};
  // Every move of a release entry, the rollback's included, goes through here.
  MoveEntryFn move = move_release_entry;
  StartLauncherFn start = start_launcher;
  WaitForLauncherFn wait_for_launcher = os::wait_for_process_end;
  // Where apply_update writes its failure text; nullptr is standard error.
  std::ostream* error_out = nullptr;
};

// The --apply-update mode, given the staging folder as named on the command line. Returns the
// process exit code: 0 on success; 1 after writing the failure text and a line feed to
// options.error_out (standard error when unset). Blocks for the waits of ApplyOptions. A run on
// a staging folder whose earlier run stopped after installing the version file compares no
// versions: it completes that install.
int apply_update(const std::filesystem::path& staging, const ApplyOptions& options = {});

// The same steps, returning success or the failure text instead of writing it.
[[nodiscard]] Status apply_staged_update(const std::filesystem::path& staging,
                                         const ApplyOptions& options = {});

// Takes the exclusive lock .lrk-update.lock in the release folder, creating the file when
// missing. While another applier holds it, retries as ApplyOptions says and then fails with
// "Another compiler update is still being installed"; any other failure is its I/O text.
[[nodiscard]] Result<os::LockFile> acquire_update_lock(const std::filesystem::path& release,
                                                       const ApplyOptions& options = {});

// Moves the release entries of `staging`/new into `release`, the replaced ones into
// `staging`/backup, and rolls every move back when one fails. Both paths canonical. Takes up an
// earlier run on the same staging folder that stopped part-way (its backups and replacements
// count as this run's, a rollback included). Refuses, before anything moves, when an entry still
// to be replaced already has a copy in the backup (it may be the only copy of the old release).
[[nodiscard]] Status replace_release_entries(const std::filesystem::path& staging,
                                             const std::filesystem::path& release,
                                             const ApplyOptions& options = {});

}  // namespace lrk
