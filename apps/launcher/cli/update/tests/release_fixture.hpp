// Release folders and staging folders on disk for the applier's tests, with seams that record
// and fail moves and record launcher starts.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/apply_update/apply_update.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/known_folders.hpp"
#include "lrk/os/process.hpp"
#include "lrk/testing/temp_dir.hpp"

namespace lrk::testing {

namespace fs = std::filesystem;

// Every file and folder below `folder` (links not followed): relative path -> content, "<dir>"
// for a folder, "<link> target" for a link.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_symlink()) {
      out[rel] = "<link> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      out[rel] = "<dir>";
    } else {
      out[rel] = read_bytes(entry.path());
    }
  }
  return out;
}

// A path as the text inside a JSON string: UTF-8, with the backslashes of Windows paths escaped.
inline std::string json_path_text(const fs::path& path) {
  const std::string quoted = nlohmann::json(path_text(path)).dump();
  return quoted.substr(1, quoted.size() - 2);
}

// The id of a process that has ended and been reaped: this test program run with no test.
inline std::uint32_t ended_process_id() {
  os::SpawnOptions options;
  options.program = os::current_program_path().value_or(fs::path());
  options.args = {"--gtest_filter=-*"};
  options.out = os::Stdio::null();
  auto process = os::Process::spawn(options);
  EXPECT_TRUE(process.has_value());
  if (!process) return 0;
  EXPECT_EQ(process->wait().value_or(-1), 0);
  return process->id();
}

// Writes a release with the given entries into `folder`; every file's content names `tag` so
// that old and new entries differ.
inline void write_release(const fs::path& folder, std::string_view tag, std::string_view version,
                          const std::set<std::string_view>& entries) {
  make_folder(folder);
  for (const std::string_view name : entries) {
    const fs::path path = folder / name;
    if (name == "engine") {
      write_file(path / "bundle.json", fmt::format("{{\"tag\":\"{}\"}}", tag));
      write_file(path / "lib" / "core.bin", fmt::format("{} engine core", tag));
    } else if (name == "licenses") {
      write_file(path / "fmt.txt", fmt::format("{} licence", tag));
    } else if (name == names::build_info_json) {
      write_file(path, fmt::format("{{\"compiler_version\":\"{}\"}}", version));
    } else {
      write_file(path, fmt::format("{} {}", tag, name));
    }
  }
}

inline std::set<std::string_view> all_entries() {
  return {release_entries.begin(), release_entries.end()};
}

struct MoveRecorder {
  std::vector<std::string> moves;  // "from -> to", relative to the release folder
  std::set<int> failing;           // 1-based numbers of the calls that fail
  std::error_code error = std::make_error_code(std::errc::permission_denied);
  fs::path base;
  int calls = 0;

  MoveEntryFn seam() {
    return [this](const fs::path& from, const fs::path& to) {
      ++calls;
      // Written with forward slashes on every system, so that one list of moves fits all.
      moves.push_back(fs::relative(from, base).generic_string() + " -> " +
                      fs::relative(to, base).generic_string());
      if (failing.contains(calls)) return error;
      return move_release_entry(from, to);
    };
  }
};

struct StartRecorder {
  std::vector<LauncherStart> starts;
  std::error_code error;

  StartLauncherFn seam() {
    return [this](const LauncherStart& start) {
      starts.push_back(start);
      return error;
    };
  }
};

// A release folder 0.1.1 with all eight entries and an unrelated file, and a staging folder
// beside it holding release 0.2.0 and a plan naming an ended launcher.
class ReleaseFixture {
 public:
  ReleaseFixture() {
    write_release(release, "old", "0.1.1", all_entries());
    write_file(release / "user-notes.txt", "mine");
    write_release(staged, "new", "0.2.0", all_entries());
    write_plan(path_text(release), ended_process_id());
    moves.base = release;
  }

  void write_plan(const std::string& destination, std::uint32_t parent) {
    const nlohmann::json plan = {{"destination", destination}, {"parent", parent}};
    write_plan_text(plan.dump());
  }
  void write_plan_text(std::string_view text) { write_file(staging / plan_json_name, text); }

  ApplyOptions options() {
    ApplyOptions out;
    out.launcher_wait = std::chrono::milliseconds(2000);
    out.lock_attempts = 3;
    out.lock_retry_pause = std::chrono::milliseconds(1);
    out.move = moves.seam();
    out.start = starts.seam();
    out.error_out = &errors;
    return out;
  }

  // Runs the applier on `staging_arg` and returns its exit code.
  int apply(const fs::path& staging_arg) { return apply_update(staging_arg, options()); }
  int apply() { return apply(staging); }

  std::string result_log() const { return read_bytes(staging / result_log_name); }
  bool has_result_log() const { return fs::exists(staging / result_log_name); }
  std::string backup_text() const { return (staging / backup_name).string(); }

  TempDir root;
  fs::path release = root / "release";
  fs::path staging = release / ".lrk-update-1700000000-4242";
  fs::path staged = staging / staged_release_name;
  MoveRecorder moves;
  StartRecorder starts;
  std::ostringstream errors;
};

}  // namespace lrk::testing
