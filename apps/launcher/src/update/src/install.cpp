// The update install: staging folder, download, extraction, version check, the installed helper
// and its plan, and the hand-over.
#include "lrk/update/install.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "lrk/base/atomic_file.hpp"
#include "lrk/base/clock.hpp"
#include "lrk/base/io_error.hpp"
#include "lrk/base/json.hpp"
#include "lrk/config/build_info.hpp"
#include "lrk/os/known_folders.hpp"
#include "lrk/os/process.hpp"
#include "lrk/paths/names.hpp"
#include "lrk/update/download.hpp"
#include "lrk/update/extract.hpp"
#include "lrk/update/release_choice.hpp"
#include "unicode_text.hpp"

namespace lrk::update {

namespace fs = std::filesystem;

namespace {

class NoEvents final : public lrk::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

// Follows links: a link to a file counts, anything that cannot be examined does not.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

Result<std::string> write_plan(const Plan& plan) {
  const auto destination = unicode_text(plan.destination);
  if (!destination) {
    return fail(
        "The compiler's folder has a name that is not valid Unicode text, so the update cannot "
        "be handed over");
  }
  json::Writer out = json::Writer::object();
  out["destination"] = *destination;
  out["parent"] = plan.parent;
  return out.dump();
}

const Asset* find_package_asset(std::span<const Asset> assets, std::string_view tag) {
  const std::string name = package_asset_name(tag);
  for (const Asset& asset : assets) {
    if (asset.name == name) return &asset;
  }
  return nullptr;
}

std::string update_write_error(const std::error_code& error) {
  return fmt::format("Cannot write the update beside the compiler ({})", io_error_text(error));
}

std::string version_error_text(const std::string& parse_error) { return parse_error; }

Status run_update_install(const InstallContext& context) {
  // The helper waits for this id to end before it touches the release folder.
  if (context.process_id == 0) throw std::logic_error("the launcher's process id is missing");
  const auto program = context.program_path ? context.program_path : os::current_program_path();
  if (!program) return fail("The path of the running program is unavailable");
  const fs::path release = program->parent_path();
  if (release.empty()) throw std::logic_error("the program's path has no folder");

  // Before any request: only a downloaded release folder can be updated in place.
  if (!is_regular(release / names::build_info_json) ||
      !is_regular(release / "engine" / "bundle.json")) {
    return fail("Run the compiler from the downloaded release folder to install updates.");
  }

  auto client = release_client(context.settings, context.env);
  if (!client) return fail(std::move(client.error()));
  auto releases = fetch_releases(*client);
  if (!releases) return fail(std::move(releases.error()));
  const auto choice = choose_release(*releases);
  if (!choice) return fail("No compatible release is available");
  const auto running = parse_semver(release_version);
  if (!running) return fail(version_error_text(running.error()));
  if (!(choice->version > *running)) return fail("The compiler is already up to date.");
  const Release& chosen = *choice->release;
  const Asset* asset = find_package_asset(chosen.assets, chosen.tag_name);
  if (asset == nullptr) throw std::logic_error("the chosen release lacks its package");

  const std::string seconds = context.clock ? context.clock() : unix_timestamp();
  const fs::path staging = release / fmt::format(".lrk-update-{}-{}", seconds, context.process_id);
  // One new folder: a folder of that name left by an earlier install is never reused.
  std::error_code error;
  if (!fs::create_directory(staging, error)) {
    return fail(update_write_error(error ? error : std::make_error_code(std::errc::file_exists)));
  }

  NoEvents no_events;
  lrk::EventSink& events = context.events ? *context.events : no_events;
  const fs::path package = staging / "package.zip";
  if (auto downloaded = download_update(*client, *asset, package, events); !downloaded) {
    return downloaded;
  }
  const fs::path fresh = staging / "new";
  if (auto extracted = extract_update(package, fresh, chosen.tag_name); !extracted) {
    return extracted;
  }
  auto version = read_compiler_version(fresh);
  if (!version) return fail(std::move(version.error()));
  if (*version != choice->version) {
    return fail("The update package version does not match its release tag");
  }
  if (!fs::remove(package, error) || error) {
    return fail(
        io_error_text(error ? error : std::make_error_code(std::errc::no_such_file_or_directory)));
  }

  // The helper is the command-line tool already installed beside this launcher, never the one
  // in the package: nothing downloaded runs before the installed applier has checked and
  // installed it.
  const fs::path helper = staging / names::update_helper_exe;
  if (!fs::copy_file(release / names::cli_exe, helper, error) || error) {
    return fail(io_error_text(error ? error : std::make_error_code(std::errc::file_exists)));
  }
  if (auto saved = save_plan(staging, Plan{release, context.process_id}); !saved) return saved;

  os::SpawnOptions options;
  options.program = helper;
  options.args = {"--apply-update", staging.string()};
  options.in = os::Stdio::null();
  options.out = os::Stdio::null();
  options.err = os::Stdio::null();
  // Its own session: it must outlive the launcher, which it waits for.
  options.tie = os::ProcessTie::Detached;
  auto started = os::Process::spawn(options);
  if (!started) return fail(io_error_text(started.error()));
  started->release();
  return {};
}

Status save_plan(const fs::path& staging, const Plan& plan) {
  auto text = write_plan(plan);
  if (!text) return fail(std::move(text.error()));
  return write_file_atomic(staging / "plan.json", *text);
}

Status install_and_hand_over(const InstallContext& context, const ExitRequest& exit_launcher) {
  if (auto installed = run_update_install(context); !installed) return installed;
  exit_launcher(0);
  return {};
}

}  // namespace lrk::update
