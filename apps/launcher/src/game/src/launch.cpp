// Starting the built game with its log and environment.
#include "lrk/game/launch.hpp"

#include <system_error>

#include "lrk/base/clock.hpp"
#include "lrk/base/text.hpp"
#include "lrk/game/game_folder.hpp"
#include "lrk/game/readiness.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/paths/names.hpp"

namespace lrk {

namespace fs = std::filesystem;

namespace {

// Turns a configuration into a detached game process. launch_game finishes its checks before it
// creates a folder or file, then opens the log, gathers the environment from the helpers here and
// spawns the game. The game folder is made absolute on the way, because the child runs in the
// build folder and receives its paths as environment text. The first failure ends the start and
// comes back as a LaunchError.
LaunchError translator_missing() {
  return {LaunchError::Kind::NeedsSetup,
          "The shader translator is missing: open Setup and continue the build"};
}

// Only a JSON true turns the flag on. A missing record, a missing key, or a value such as 1 or
// "true" in quotes gives false.
bool rate_unlock_recorded(const fs::path& game_folder) {
  const auto record = read_compiler_json(game_folder);
  if (!record || record->kind != json::Kind::Object) return false;
  // The last of repeated keys counts, as a JSON reader that keeps one value per key has it.
  bool unlock = false;
  for (const auto& member : record->members) {
    if (member.key == "rate_unlock") {
      // Assigned on each match and not or-ed, so true followed by a repeated key with false ends
      // as false.
      unlock = member.value.kind == json::Kind::Bool && member.value.boolean;
    }
  }
  return unlock;
}

}  // namespace

// On Windows u8string converts the wide path to UTF-8; elsewhere it passes the path's bytes on,
// and lossy_utf8 deals with those that are not valid UTF-8.
std::string owned_path_text(const fs::path& path) {
  const auto bytes = path.u8string();
  return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool fullscreen_requested() { return os::get_env("GANTRY_MODE") == "bigpicture"; }

// Crosses 7 names with 3 prefixes into 21 variables, the prefix changing fastest:
// SOREL_INPUT_SCRIPT, PLO_INPUT_SCRIPT, FENN_INPUT_SCRIPT, then SOREL_INPUT_RECORD.
// SOREL_PIPE_SYNC, SOREL_PIPE_SKIP and SOREL_PIPE_PREBUILD are also set by game_env_set, so the
// removal has to take effect before the setting.
std::vector<std::string> game_env_removed() {
  std::vector<std::string> names;
  for (const char* name : {"INPUT_SCRIPT", "INPUT_RECORD", "INPUT_FEED", "XLATE_ID", "PIPE_SYNC",
                           "PIPE_SKIP", "PIPE_PREBUILD"}) {
    for (const char* prefix : {"SOREL_", "PLO_", "FENN_"}) {
      names.push_back(std::string(prefix) + name);
    }
  }
  return names;
}

// The folder must be absolute: the game resolves relative paths from the build folder, where they
// would point elsewhere.
std::vector<std::pair<std::string, std::string>> game_env_set(const fs::path& game_folder,
                                                              bool rate_unlock) {
  const fs::path build = build_dir(game_folder);
  return {
      {"SOREL_GPU", "vulkan"},
      {"SOREL_INPUT", "auto"},
      {"SOREL_RUMBLE", "1"},
      {"SOREL_PROGRESS", "1"},
      {"SOREL_EXEFS", owned_path_text(game_folder / "work" / "game" / "exefs")},
      {"SOREL_PROFILE_DIR", owned_path_text(saves_dir(game_folder))},
      {"SOREL_GSV_LOCAL_FRAME_POLICY", "1"},
      {"SOREL_NATIVE_INFLATE", "1"},
      {"SOREL_POOL_BACKPRESSURE", "1"},
      {"SOREL_POOL_DIAG", "0"},
      {"SOREL_IR_BANKS", "1"},
      {"SOREL_XLATE", owned_path_text(shader_translator_path(game_folder))},
      {"SOREL_TRACE", "perf"},
      {"SOREL_CORE_STALL_DIAG", "0"},
      {"PLO_SHADER_FAILURE_DUMP",
       owned_path_text(game_folder / "work" / "reports" / "shader-failures")},
      {"SOREL_PIPE_SYNC", "0"},
      {"SOREL_PIPE_SKIP", "strict"},
      {"SOREL_PIPE_PREBUILD", "1"},
      {"SOREL_RATE_UNLOCK", rate_unlock ? "1" : "0"},
      {"SOREL_ZLIB_DLL", owned_path_text(build / names::zlib_library)},
  };
}

std::expected<RunningGame, LaunchError> launch_game(const Config& config, const Paths& paths,
                                                    bool fullscreen) {
  if (auto ready = check_game_ready(config, paths); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  const fs::path folder_text = game_dir(config, paths);
  // An empty text names no folder and cannot be made absolute.
  if (folder_text.empty()) {
    return std::unexpected(
        launch_failure(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  std::error_code error;
  // Resolved against the launcher's current directory, which the child does not share.
  const fs::path game_folder = fs::absolute(folder_text, error);
  if (error) return std::unexpected(launch_failure(error));

  const fs::path build = build_dir(game_folder);
  // check_game_ready does not look at the translator, so a build that it accepts can still stop
  // here.
  if (!is_file(shader_translator_path(game_folder))) return std::unexpected(translator_missing());

  const fs::path logs = game_folder / "logs";
  fs::create_directories(logs, error);
  if (error) return std::unexpected(launch_failure(error));
  fs::create_directories(saves_dir(game_folder), error);
  if (error) return std::unexpected(launch_failure(error));
  const fs::path log_path = logs / ("game-" + unix_timestamp() + ".log");
  auto out = os::OutputFile::create(log_path);
  if (!out) return std::unexpected(launch_failure(out.error()));
  // A second handle to the same log, so that standard output and standard error each have one to
  // hand over.
  auto err = out->duplicate();
  if (!err) return std::unexpected(launch_failure(err.error()));

  os::SpawnOptions options;
  options.program = build / names::sorel_exe;
  options.args = {"--play-experimental"};
  options.working_dir = build;
  options.env_remove = game_env_removed();
  // The flag is read from the build record and not from Config, so it describes the build that is
  // about to run.
  options.env_set = game_env_set(game_folder, rate_unlock_recorded(game_folder));
  if (fullscreen) options.env_set.emplace_back("SOREL_FULLSCREEN", "1");
  options.in = os::Stdio::null();
  options.out = os::Stdio::file(*out);
  options.err = os::Stdio::file(*err);
  // Not tied to the launcher: the game runs on when the launcher ends, and the launcher's
  // terminal signals do not reach it.
  options.tie = os::ProcessTie::Detached;
  auto child = os::Process::spawn(options);
  if (!child) return std::unexpected(game_start_error(child.error()));
  // The log path travels with the process, so that whoever waits for the game can read its log
  // afterwards.
  return RunningGame{std::move(*child), log_path};
}

}  // namespace lrk
