// The commands whose work takes long: the dispatcher runs them on the App's task pool, and each
// runs its work under the task guard so that a broken invariant ends only that work.
#include "lrk/base/task_pool.hpp"
#include "lrk/nup/search.hpp"
#include "lrk/nup/verify.hpp"
#include "lrk/os/process.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/update/install.hpp"
#include "lrk/update/release_choice.hpp"

namespace lrk::shell {

namespace fs = std::filesystem;

namespace {

// Flattens the guard around work that has failures of its own.
template <class T>
Result<T> flatten(Result<Result<T>> outcome) {
  if (!outcome) return fail(outcome.error());
  return std::move(*outcome);
}

Status flatten(Result<Status> outcome) {
  if (!outcome) return fail(outcome.error());
  return *outcome;
}

}  // namespace

std::string system_info() { return system_info(system::probe_system); }

std::string system_info(const std::function<system::SystemInfo()>& probe) {
  auto info = run_guarded("system_info", probe);
  // The probe cannot fail on its own; a broken one is given a second chance right here.
  if (!info) info = probe();
  return system::write_system_info(*info);
}

std::vector<fs::path> nup_search_roots(const std::optional<std::string>& nup,
                                       const fs::path& exe_dir) {
  std::vector<fs::path> roots;
  if (nup) {
    // The text without its last component: "base.nup" gives the empty path, a root ("/") has no
    // parent at all. Separators at the end belong to no component; on Windows "/" is one too.
    fs::path text(*nup);
    auto native = text.native();
    const auto separator = [](fs::path::value_type c) {
      return c == '/' || c == fs::path::preferred_separator;
    };
    while (native.size() > 1 && separator(native.back())) native.pop_back();
    const fs::path trimmed(native);
    if (trimmed.has_relative_path()) roots.push_back(trimmed.parent_path());
  }
  roots.push_back(exe_dir);
  return roots;
}

Result<std::string> find_nups(App& app) {
  const auto nup = app.config.lock()->nup;
  auto roots = nup_search_roots(nup, app.paths.exe_dir);
  auto found = run_guarded("find_nups", [&] { return nup::find_nup_files(roots); });
  if (!found) return fail(found.error());
  json::Writer list = json::Writer::array();
  for (auto& path : *found) list.push_back(std::move(path));
  return list.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

Result<nup::VerifyReport> inspect_task(const std::string& path,
                                       const std::optional<std::string>& update) {
  return nup::verify_game_files(
      path, update ? std::optional<fs::path>(*update) : std::optional<fs::path>());
}

Result<std::string> inspect_nup(const std::string& path, const std::optional<std::string>& update) {
  auto report = flatten(run_guarded("inspect_nup", [&] { return inspect_task(path, update); }));
  if (!report) return fail(report.error());
  return nup::report_json_text(*report);
}

Result<std::string> check_updates(App& app) {
  auto status = flatten(run_guarded("check_updates", [&] {
    return update::check_for_update(app.update_source.settings, app.update_source.env);
  }));
  if (!status) return fail(status.error());
  return update::write_update_status(*status);
}

Status install_update(App& app, Host& host) {
  {
    // building and playing are each taken, read and released alone.
    auto updating = app.updating.lock();
    if (*updating) return fail(std::string(update_refusal));
    if (const bool building = *app.building.lock(); building) {
      return fail(std::string(update_refusal));
    }
    if (const bool playing = *app.playing.lock(); playing) return fail(std::string(update_refusal));
    *updating = true;
  }
  update::InstallContext context;
  context.settings = app.update_source.settings;
  context.env = app.update_source.env;
  context.events = &host;
  context.program_path = app.update_source.program_path;
  context.process_id = os::current_process_id();
  // The helper waits for this process to end: the exit request goes out before the flag is
  // cleared and the page answered, so the answer may never arrive.
  const Status installed = flatten(run_guarded("install_update", [&] {
    return update::install_and_hand_over(context, [&](int code) { host.exit_application(code); });
  }));
  *app.updating.lock() = false;
  return installed;
}

}  // namespace lrk::shell
