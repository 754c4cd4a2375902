// The update applier: plan checks, the wait for the launcher, the lock, the version comparison,
// the install with backup and rollback, result.log and the relaunch.
#include "lrk/apply_update/apply_update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/json.hpp"
#include "lrk/base/text.hpp"
#include "lrk/config/build_info.hpp"
#include "lrk/os/move.hpp"
#include "lrk/os/process.hpp"
#include "lrk/os/process_wait.hpp"

namespace lrk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view invalid_staging_text = "Invalid update staging directory";
constexpr std::string_view launcher_kept_text = "Compiler did not exit; update was left staged";
constexpr std::string_view lock_held_text = "Another compiler update is still being installed";

// The staging folder must sit directly in the release folder and carry the updater's prefix.
bool is_valid_staging(const fs::path& staging, const fs::path& destination) {
  if (!staging.has_relative_path()) return false;
  if (staging.parent_path() != destination) return false;
  return path_text(staging.filename()).starts_with(staging_prefix);
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (const char c : items[i]) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

// Whether the release folder holds an entry of that name. A link counts as the entry itself,
// and an entry that cannot be examined counts as present, so that nothing there is replaced
// without first being moved into the backup.
bool release_holds(const fs::path& entry) {
  std::error_code error;
  const auto status = fs::symlink_status(entry, error);
  if (error) return error != std::errc::no_such_file_or_directory;
  return fs::exists(status);
}

// Whether the staged release holds an entry of that name: its metadata can be read.
bool staged_holds(const fs::path& entry) {
  std::error_code error;
  const auto status = fs::status(entry, error);
  return !error && fs::exists(status);
}

// Whether an earlier run on this staging folder has already installed the staged release's
// version file: that run made the backup folder and moved build-info.json out of `new`. Its
// versions were compared then; the install is to be taken up, not compared again.
bool version_file_installed_before(const fs::path& staging) {
  std::error_code error;
  if (!fs::is_directory(staging / backup_name, error)) return false;
  (void)fs::symlink_status(staging / staged_release_name / names::build_info_json, error);
  return error == std::errc::no_such_file_or_directory;
}

Status start_and_report(const ApplyOptions& options, const LauncherStart& start) {
  if (const auto error = options.start(start)) return fail(io_error_text(error));
  return {};
}

}  // namespace

std::error_code move_release_entry(const fs::path& from, const fs::path& to) {
  // A scanner looking at a freshly unpacked program for a moment must not end the install.
  return os::move_entry_retrying(from, to);
}

std::error_code start_launcher(const LauncherStart& start) {
  os::SpawnOptions spawn;
  spawn.program = start.program;
  spawn.working_dir = start.working_dir;
  switch (start.change) {
    case UpdateErrorChange::Keep:
      break;
    case UpdateErrorChange::Remove:
      spawn.env_remove.emplace_back(update_error_variable);
      break;
    case UpdateErrorChange::Set:
      spawn.env_set.emplace_back(std::string(update_error_variable), start.update_error);
      break;
  }
  // A session of its own: the launcher must outlive this short-lived applier and its terminal.
  spawn.tie = os::ProcessTie::Detached;
  auto process = os::Process::spawn(spawn);
  if (!process) return process.error();
  process->release();
  return {};
}

Result<os::LockFile> acquire_update_lock(const fs::path& release, const ApplyOptions& options) {
  const fs::path path = release / update_lock_name;
  const int attempts = std::max(options.lock_attempts, 1);
  for (int attempt = 1;; ++attempt) {
    auto lock = os::LockFile::try_lock(path);
    if (!lock) return fail(io_error_text(lock.error()));
    if (*lock) return std::move(**lock);
    if (attempt >= attempts) return fail(std::string(lock_held_text));
    std::this_thread::sleep_for(options.lock_retry_pause);
  }
}

Status replace_release_entries(const fs::path& staging, const fs::path& release,
                               const ApplyOptions& options) {
  const fs::path staged = staging / staged_release_name;
  const fs::path backup = staging / backup_name;
  std::error_code error;
  fs::create_directories(backup, error);
  if (error) return fail(io_error_text(error));
  // A run stopped part-way (killed, or a rollback that could not finish) leaves every entry in
  // one of three states: untouched, moved into the backup and not yet replaced, or replaced with
  // its old copy in the backup. This run takes up the install where that one stopped. The one
  // thing it must never do is move a current entry over a backup of the same name: that backup
  // may be the only copy of the old release.
  for (const std::string_view name : release_entries) {
    if (staged_holds(staged / name) && release_holds(release / name) &&
        release_holds(backup / name)) {
      return fail(fmt::format(
          "Update not installed: the backup folder already holds entries of an earlier attempt. "
          "Backup: {}",
          path_text(backup)));
    }
  }

  std::vector<std::string_view> backed_up;
  std::vector<std::string_view> installed;
  std::error_code stop;
  for (const std::string_view name : release_entries) {
    const bool backed_up_before = release_holds(backup / name);
    if (!staged_holds(staged / name)) {
      // Replaced by the earlier run: a rollback takes it back like the ones replaced now.
      if (backed_up_before) {
        backed_up.push_back(name);
        installed.push_back(name);
      }
      continue;
    }
    if (release_holds(release / name)) {
      stop = options.move(release / name, backup / name);
      if (stop) break;
      backed_up.push_back(name);
    } else if (backed_up_before) {
      backed_up.push_back(name);
    }
    stop = options.move(staged / name, release / name);
    if (stop) break;
    installed.push_back(name);
  }
  if (!stop) return {};

  std::vector<std::string> rollback_errors;
  for (auto name = installed.rbegin(); name != installed.rend(); ++name) {
    if (const auto failed = options.move(release / *name, staged / *name)) {
      rollback_errors.push_back(io_error_text(failed));
    }
  }
  for (auto name = backed_up.rbegin(); name != backed_up.rend(); ++name) {
    if (const auto failed = options.move(backup / *name, release / *name)) {
      rollback_errors.push_back(io_error_text(failed));
    }
  }
  return fail(fmt::format("Update failed ({}). Rollback errors: {}. Backup: {}",
                          io_error_text(stop), quoted_list(rollback_errors), path_text(backup)));
}

Result<Plan> parse_plan(std::string_view bytes) {
  // Reading the plan as text fails on bytes that are not UTF-8, as reading build-info.json does.
  if (!is_valid_utf8(bytes)) return fail("the file does not hold valid UTF-8 text");
  auto value = json::parse(bytes);
  if (!value) return std::unexpected(std::move(value.error()));
  static constexpr std::array<std::string_view, 2> fields = {"destination", "parent"};
  auto record = json::Record::read(*value, fields, "struct Plan");
  if (!record) return std::unexpected(std::move(record.error()));
  auto destination_value = record->require("destination");
  if (!destination_value) return std::unexpected(std::move(destination_value.error()));
  auto destination = json::as_string(**destination_value);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto parent_value = record->require("parent");
  if (!parent_value) return std::unexpected(std::move(parent_value.error()));
  auto parent = json::as_unsigned(**parent_value, UINT32_MAX, "u32");
  if (!parent) return std::unexpected(std::move(parent.error()));
  // The text is UTF-8; build the path from it as such so that no code page is involved.
  return Plan{path_from_text(*destination), static_cast<std::uint32_t>(*parent)};
}

Status apply_staged_update(const fs::path& staging_arg, const ApplyOptions& options) {
  std::error_code error;
  const fs::path staging = fs::canonical(staging_arg, error);
  if (error) return fail(io_error_text(error));

  auto plan_text = read_file(staging / plan_json_name);
  if (!plan_text) return std::unexpected(std::move(plan_text.error()));
  auto plan = parse_plan(*plan_text);
  if (!plan) return std::unexpected(std::move(plan.error()));

  const fs::path destination = fs::canonical(plan->destination, error);
  if (error) return fail(io_error_text(error));
  if (!is_valid_staging(staging, destination)) return fail(std::string(invalid_staging_text));

  // Nothing may change while the launcher's files are still in use.
  const auto waited = options.wait_for_launcher(plan->parent, options.launcher_wait);
  if (waited == os::ProcessWait::TimedOut || waited == os::ProcessWait::Failed) {
    return fail(std::string(launcher_kept_text));
  }

  auto lock = acquire_update_lock(destination, options);
  if (!lock) return std::unexpected(std::move(lock.error()));

  LauncherStart start{destination / names::launcher_exe, destination, UpdateErrorChange::Keep, {}};
  // A run killed after its last moves leaves no version file in `new`: the release it installed
  // is whole, and this run completes it (result.log, the launcher restarted).
  if (!version_file_installed_before(staging)) {
    auto new_version = read_compiler_version(staging / staged_release_name);
    if (!new_version) return std::unexpected(std::move(new_version.error()));
    // An installed version that cannot be read counts as older.
    if (auto installed = read_compiler_version(destination);
        installed && *installed >= *new_version) {
      return start_and_report(options, start);
    }
  }

  const Status outcome = replace_release_entries(staging, destination, options);
  const std::string log_text = outcome ? std::string(update_installed_text) : outcome.error();
  if (auto written = write_file_atomic(staging / result_log_name, log_text); !written) {
    return written;
  }

  start.change = outcome ? UpdateErrorChange::Remove : UpdateErrorChange::Set;
  if (!outcome) start.update_error = outcome.error();
  if (auto started = start_and_report(options, start); !started) return started;
  return outcome;
}

int apply_update(const fs::path& staging, const ApplyOptions& options) {
  const Status outcome = apply_staged_update(staging, options);
  if (outcome) return 0;
  std::ostream& out = options.error_out != nullptr ? *options.error_out : std::cerr;
  out << outcome.error() << '\n' << std::flush;
  return 1;
}

}  // namespace lrk
