// lrk-cli: the console program's entry, its option reader, usage text and exit codes, and the
// small commands info and play.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/release.hpp"
#include "lrk/paths/paths.hpp"

namespace lrk::cli {

// The argument list: the process's arguments after the program's own name, in order. Its first
// element is the command word.
using Args = std::span<const std::string>;

// Where a command writes: machine-readable output (info's lines, verify's report, prepare's
// progress lines) goes to `out`; the usage text, every message and the engine's lines to `err`.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Writes the text and a line feed.
void write_line(std::FILE* stream, std::string_view text);

inline constexpr std::string_view usage_text =
    "usage: lrk-cli verify --game <nup> [--update <nup>] | prepare --game <nup> --out <dir> "
    "[--update <nup>] [--dlc <nup>] [--jobs N] [--resolution WxH] [--unlock] | play "
    "[--out <dir>] | info";

// Exit codes of the process (play passes the game's own code, or the headless start's).
namespace exit_code {
inline constexpr int ok = 0;
inline constexpr int apply_failed = 1;  // --apply-update refused or failed
inline constexpr int usage = 2;         // bad command, required option missing, bad --jobs
inline constexpr int check_failed = 3;  // a package could not be read or does not pass the check
inline constexpr int build_failed = 4;  // marker not removed or written, or the build failed
inline constexpr int cancelled = 5;     // the build run ended as cancelled
}  // namespace exit_code

// Runs the mode the first argument names and returns the exit code for the process:
// "--apply-update <staging folder>" (before any leading "cli" is removed), then, after removing
// one leading "cli", "verify", "prepare", "play" or "info"; anything else is the usage text and 2.
// Arguments a command does not read are ignored.
int cli_main(Args args, const Console& console = {});

// The value of an option written either as the name and the next argument (this form wins, its
// first occurrence counts, whatever the next argument is) or as "<name>=<value>" in one argument
// (the first one counts, the value may be empty). None when neither form is present.
std::optional<std::string> opt_value(Args args, std::string_view name);

// The list without its first element; the list must not be empty.
Args strip_cli_prefix(Args args);

// A path from the command line made absolute against the current folder (links are not resolved),
// so that the engine, which runs in its own folder, and the launcher, which runs from anywhere,
// name the same files as the check did. An empty value stays empty; when the current folder
// cannot be found the path stays as given.
std::filesystem::path command_path(std::string_view value);

// The engine folder as info shows it: None, or Some("<path>") with backslash and double quote
// preceded by a backslash, tab, carriage return, line feed and NUL written \t, \r, \n, \0, and
// every other character that does not print as \u{<hex>}. Those are the controls, the format
// characters, the line and paragraph separators, the spaces other than U+0020, the private-use
// characters and the noncharacters. Invalid UTF-8 in the path shows as U+FFFD.
std::string engine_debug_text(const std::optional<std::filesystem::path>& engine_dir);

// info: three lines on `out`: "version <release>", "engine  <debug text>", "data    <folder>".
int cmd_info(const Paths& paths, const Console& console);

// play: the headless start with "--out" (made absolute) as the game folder for this run, or the
// configured game folder without it; returns its exit code.
int cmd_play(Args args);

// The update applier's mode, reached from cli_main only: installs the release staged in
// `staging` and starts the launcher again. 0 on success; otherwise the failure text goes to
// `err` and the result is 1.
int run_apply_update(const std::string& staging, const Console& console);

}  // namespace lrk::cli
