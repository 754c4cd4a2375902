// lrk-cli prepare: option checks, the old marker removed, the packages checked, the build run
// with progress lines, the build recorded for the launcher and the readiness marker written.
#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/clock.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/text.hpp"
#include "lrk/cli/commands.hpp"
#include "lrk/config/config.hpp"
#include "lrk/os/interrupt.hpp"
#include "lrk/prepare/run.hpp"
#include "lrk/settings/build_request.hpp"
#include "lrk/settings/settings_files.hpp"

namespace lrk::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_supported_text =
    "This is not the supported build: the base game and update 3.0.0 (NCM 196608) are needed.";

// An optional package: an empty value counts as absent.
std::optional<fs::path> optional_package(Args args, std::string_view name) {
  const auto value = opt_value(args, name);
  if (!value || value->empty()) return std::nullopt;
  return command_path(*value);
}

std::optional<std::string> optional_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path_text(*path);
}

// Deletes the marker as a file: a missing one is fine, anything else (a folder of that name
// included) is an error.
std::error_code remove_marker(const fs::path& marker) {
  std::error_code ec;
  const auto status = fs::symlink_status(marker, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
  if (status.type() == fs::file_type::directory) {
    return std::make_error_code(std::errc::is_a_directory);
  }
  fs::remove(marker, ec);
  return ec;
}

}  // namespace

std::optional<std::uint32_t> parse_jobs(Args args) {
  const auto value = opt_value(args, "--jobs");
  if (!value) {
    // "--jobs" as the last argument names the option but gives no value.
    for (const auto& arg : args) {
      if (arg == "--jobs") return std::nullopt;
    }
    return 0;
  }
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t jobs = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    jobs = jobs * 10 + static_cast<std::uint32_t>(c - '0');
    // Leading zeros keep the count at 0, so this also ends any overflow early.
    if (jobs > settings::max_build_jobs) return std::nullopt;
  }
  return jobs;
}

void print_progress(ProgressState& state, lrk::PrepareEvent event, const Console& console) {
  using Kind = lrk::PrepareEvent::Kind;
  switch (event.kind) {
    case Kind::Log:
      write_line(console.err, event.line.value_or(""));
      break;
    case Kind::Progress: {
      const double fraction = event.fraction.value_or(0.0);
      const bool stage_start = fraction == 0.0 && event.stage.has_value();
      if (fraction - state.last_fraction >= 0.005 || stage_start) {
        write_line(console.out,
                   fmt::format("progress {:.3f} {}", fraction, event.text.value_or("")));
        state.last_fraction = fraction;
        std::fflush(console.out);
      }
      break;
    }
    case Kind::Done:
      write_line(console.out, "progress 1.000 Ready to play");
      std::fflush(console.out);
      break;
    case Kind::Cancelled:
    case Kind::Error:
      break;
  }
}

json::Writer ready_marker_version() { return json::Writer(std::string(release_version)); }

std::string ready_marker_text(const json::Writer& value) {
  return value.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

Status write_ready_marker(const fs::path& marker, std::string_view build_time) {
  return write_file_atomic(marker, ready_marker(build_time));
}

std::string ready_marker(std::string_view build_time) {
  json::Writer marker = json::Writer::object();
  marker["build"] = std::string(build_time);
  marker["version"] = ready_marker_version();
  return ready_marker_text(marker);
}

int cmd_prepare(Args args, const Console& console) {
  const auto game = opt_value(args, "--game");
  const auto out = opt_value(args, "--out");
  // An empty game folder names no folder: the marker would be looked for in the current folder
  // and the engine would build wherever it runs.
  if (!game || !out || out->empty()) {
    write_line(console.err, usage_text);
    return exit_code::usage;
  }
  const auto jobs = parse_jobs(args);
  if (!jobs) {
    write_line(console.err, "--jobs must be an integer from 0 to 8");
    return exit_code::usage;
  }
  const fs::path game_path = command_path(*game);
  const fs::path game_dir = command_path(*out);
  const auto update = optional_package(args, "--update");
  const auto dlc = optional_package(args, "--dlc");
  // launcher.json and the engine take these paths as text: one that is not text would be
  // recorded as another folder's name and the build could never be played.
  const std::pair<std::string_view, const std::optional<fs::path>> named[] = {
      {"--game", game_path}, {"--update", update}, {"--dlc", dlc}, {"--out", game_dir}};
  for (const auto& [option, path] : named) {
    if (path && !is_text_path(*path)) {
      write_line(console.err, not_text_path_error(option, *path));
      return exit_code::usage;
    }
  }

  // The engine leads a process group of its own, so Ctrl-C at the terminal reaches only us: end
  // the engine and everything it started before the request ends this program.
  prepare::PrepareJob job;
  auto watch = os::InterruptWatch::start([&job] { job.cancel(); });
  if (!watch) {
    write_line(console.err,
               "Ctrl-C will not stop the engine's processes: " + io_error_text(watch.error()));
  }

  const fs::path marker = game_dir / ready_marker_name;
  if (const auto error = remove_marker(marker)) {
    write_line(console.err,
               fmt::format("Could not remove {}: {}", path_text(marker), io_error_text(error)));
    return exit_code::build_failed;
  }

  const Paths paths = discover_paths();

  write_line(console.out, "progress 0.00 Checking your game file");
  std::fflush(console.out);
  const auto report = nup::verify_game_files(game_path, update);
  if (!report) {
    write_line(console.err, report.error());
    return exit_code::check_failed;
  }
  if (!report->ok) {
    for (const auto& step : report->steps) {
      if (!step.ok) write_line(console.err, fmt::format("check {}: {}", step.id, step.detail));
    }
    write_line(console.err, not_supported_text);
    return exit_code::check_failed;
  }

  settings::PrepareRequest request;
  request.paths = paths;
  request.nup = game_path;
  request.update_nup = update;
  request.dlc_nup = dlc;
  request.output = game_dir;
  request.resolution = opt_value(args, "--resolution").value_or("1920x1080");
  request.jobs = *jobs;
  request.unlock = false;
  for (const auto& arg : args) {
    if (arg == "--unlock") request.unlock = true;
  }

  ProgressState state;
  const auto built = prepare::run_prepare(request, job, [&](lrk::PrepareEvent event) {
    print_progress(state, std::move(event), console);
  });
  if (!built) {
    if (built.error() == "cancelled") return exit_code::cancelled;
    write_line(console.err, built.error());
    return exit_code::build_failed;
  }

  // Record the build as the launcher's game, so that it finds it and its settings go with it.
  Config config = load_config(paths.data_dir);
  config.nup = path_text(game_path);
  config.update_nup = optional_text(update);
  config.dlc_nup = optional_text(dlc);
  config.output = path_text(game_dir);
  // Neither failure changes the outcome: the game is built in the folder the marker names, and
  // a launcher.json that could not be saved still holds the launcher's earlier choice.
  (void)save_config(paths.data_dir, config);
  (void)settings::apply_pending_settings(paths, config);

  if (const auto written = write_ready_marker(marker, unix_timestamp()); !written) {
    write_line(console.err,
               fmt::format("Could not write {}: {}", path_text(marker), written.error()));
    return exit_code::build_failed;
  }
  return exit_code::ok;
}

}  // namespace lrk::cli
