// Moving files and folders within one file system.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace lrk::os {

// Renames `from` to `to` in one step. A file at `to` is replaced; a folder at `to` is refused
// with the system's error, except that POSIX systems replace an empty folder with a folder.
// Fails between file systems. Returns the system's error, if any.
std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a failed rename may well succeed when tried again a moment later. Windows refuses to
// rename a file that another program holds open without delete sharing, and a folder while any
// file inside it is open: virus scanners and the search indexer open freshly written programs and
// libraries for a moment. Such a refusal reads as a sharing violation or as access denied. No
// rename error on POSIX is of that kind.
bool is_transient_move_error(std::error_code error);

// The pauses before each further try of a rename that keeps failing with a transient error:
// short at first, then longer, about five seconds in all.
std::vector<std::chrono::milliseconds> transient_retry_pauses();

// Waits for the given time; the thread sleeps when none is given.
using PauseFn = std::function<void(std::chrono::milliseconds)>;

// Runs `attempt`, and again after each of transient_retry_pauses() for as long as it fails with a
// transient error. Returns its last result: success, an error that is not transient (at once), or
// the transient error once the pauses are used up. Blocks for the pauses.
std::error_code retry_transient(const std::function<std::error_code()>& attempt,
                                const PauseFn& pause = {});

// move_entry, retried while it fails with a transient error.
std::error_code move_entry_retrying(const std::filesystem::path& from,
                                    const std::filesystem::path& to, const PauseFn& pause = {});

}  // namespace lrk::os
