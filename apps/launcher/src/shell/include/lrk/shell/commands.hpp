// The bodies of the page commands. Those that start threads take the App and the Host as shares,
// which the threads keep; the others work on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lrk/base/json.hpp"
#include "lrk/base/result.hpp"
#include "lrk/nup/verify.hpp"
#include "lrk/shell/app.hpp"
#include "lrk/shell/state.hpp"
#include "lrk/system/system_info.hpp"

namespace lrk::shell {

// ---- Build and game (main thread) ----------------------------------------------------------

// The resolution of a build when the game settings hold no output_res.
inline constexpr std::string_view default_resolution = "1920x1080";

// Starts a build of the configured packages on a thread of its own; its reports go out as
// "prepare" events. Errors: "An update is being installed", "Choose your game file first",
// "A build is already running", or the text of a thread that could not be started.
[[nodiscard]] Status start_prepare(const std::shared_ptr<App>& app,
                                   const std::shared_ptr<Host>& host);

// Ends the running engine, if any, so that the build reports "cancelled". Takes no lock.
void cancel_prepare(App& app);

// Starts the built game with the gamepads released; emits "game" {"kind":"started"}; then either
// asks the launcher to end (close_on_play) or follows the game on a watch thread. Errors: "An
// update is being installed", "The game is already running", the launch error's message.
[[nodiscard]] Status play(const std::shared_ptr<App>& app, const std::shared_ptr<Host>& host);

// ---- Preferences and game settings (main thread) -------------------------------------------

// Merges the patch's members into the preferences (a non-object merges nothing), reads them back,
// saves launcher.json and answers the launcher state. Errors: the JSON reader's text for an
// ill-typed preference (nothing changes), or the save's text (the change stays in memory).
[[nodiscard]] Result<LauncherState> set_ui(App& app, const json::Value& patch);

// The game settings in effect as a JSON object of strings, keys in byte order.
std::string get_settings(App& app);
[[nodiscard]] Result<std::string> set_setting(App& app, std::string_view key,
                                              std::string_view value);
[[nodiscard]] Result<std::string> reset_settings(App& app, std::span<const std::string> keys);

// ---- Folders, logs, disk, licences (main thread) -------------------------------------------

// Creates the folder of the kind ("game", "logs", "saves", "data", "engine") with its parents
// and opens it, made absolute, through the App's folder opener. Errors: "unknown folder", "no
// engine", the I/O error's text.
[[nodiscard]] Status open_folder(App& app, std::string_view kind);

// Logs larger than this are read only from this many bytes before their end, so that a huge log
// cannot hold up the window.
inline constexpr std::uintmax_t log_tail_read_limit = 8 * 1024 * 1024;
inline constexpr std::size_t log_tail_lines = 200;

// The last 200 lines of the newest *.log of the game's "logs" folder ("game") or the data
// folder's (any other kind), joined by line feeds; "" when there is none or it is not UTF-8.
std::string log_tail(App& app, std::string_view kind);

// {"path","free_gb","total_gb"} of the disk that holds (or would hold) the path.
std::string disk_info(std::string_view path);

// The launcher's licence notices, then the engine's when its notices file reads as UTF-8.
std::string licenses(const App& app);
// The launcher's own licence notices (Markdown).
extern const std::string_view NOTICES_TEXT;
// The line between the launcher's notices and the engine's, with two line feeds on each side.
std::string_view engine_notices_separator();

// ---- Controllers (main thread) --------------------------------------------------------------

// The longest rumble a page may ask for.
inline constexpr std::uint32_t max_rumble_ms = 2000;

std::string list_pads(App& app);
std::string pad_state(App& app, std::uint32_t id);
bool pad_rumble(App& app, std::uint32_t id, float low, float high, std::uint32_t ms);

// ---- Background work (on a task of the pool) ------------------------------------------------

// The SystemInfo JSON; a failed probe is made once more, so it always answers.
std::string system_info();
std::string system_info(const std::function<system::SystemInfo()>& probe);

// Where find_nups starts: the folder of the configured base package (the empty path for a bare
// file name; nothing for a root), then the program folder.
std::vector<std::filesystem::path> nup_search_roots(const std::optional<std::string>& nup,
                                                    const std::filesystem::path& exe_dir);
// The package files found, as a JSON array of strings.
[[nodiscard]] Result<std::string> find_nups(App& app);
// The blocking work of inspect_nup: the verification of the base package and the optional
// update; the report, or the package reader's error text.
[[nodiscard]] Result<nup::VerifyReport> inspect_task(const std::string& path,
                                                     const std::optional<std::string>& update);
// The verification report of the base package and the optional update, as compact JSON.
[[nodiscard]] Result<std::string> inspect_nup(const std::string& path,
                                              const std::optional<std::string>& update);
// The UpdateStatus JSON.
[[nodiscard]] Result<std::string> check_updates(App& app);

inline constexpr std::string_view update_refusal =
    "Close the game and wait for setup to finish before updating.";

// Refuses while an update, a build or the game runs; otherwise installs and, after a successful
// hand-over, asks the launcher to end with 0 before it clears the updating flag.
[[nodiscard]] Status install_update(App& app, Host& host);

}  // namespace lrk::shell
