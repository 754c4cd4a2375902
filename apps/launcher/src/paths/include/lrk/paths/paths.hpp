// The program, data and engine folders, found once at start-up.
#pragma once

#include <filesystem>
#include <optional>

#include "lrk/os/environment.hpp"

namespace lrk {

// The folders a run works with. Paths are native path values; they become text only where they
// are shown or written.
struct Paths {
  std::filesystem::path exe_dir;                    // folder of the running program
  std::filesystem::path data_dir;                   // data folder; may not exist yet
  std::optional<std::filesystem::path> engine_dir;  // none when no engine folder was found
  bool portable = false;                            // portable.txt beside the program is a file

  friend bool operator==(const Paths&, const Paths&) = default;
};

// Finds the folders of this process: its own program path and environment. Never fails and
// creates nothing; every failed query counts as absence.
Paths discover_paths();

// The same rules with the program's full path (none when unknown) and the environment given, so
// that tests can run them against temporary folders and a fake environment.
Paths discover_paths(const std::optional<std::filesystem::path>& program_path,
                     const os::EnvLookup& env);

// A folder holding "bundle.json" or "source/tools/sorel.py" as a file.
bool is_engine_dir(const std::filesystem::path& folder);

// The path without a leading extended-length prefix "\\?\"; a leading "\\?\UNC" stays.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// A metadata query that follows links succeeds and reports something other than a folder.
// A failed query is neither a file nor a folder.
bool is_file(const std::filesystem::path& path);
// A metadata query that follows links succeeds and reports a folder.
bool is_folder(const std::filesystem::path& path);

}  // namespace lrk
