// The launcher state record, its JSON answer, and set_game.
#include "lrk/shell/state.hpp"

#include "lrk/base/release.hpp"
#include "lrk/base/text.hpp"
#include "lrk/os/environment.hpp"

namespace lrk::shell {

// Works on a copy of the config: the lock ends with the first statement, so it is not held while
// game_status runs.
LauncherState get_state(App& app) {
  const Config config = *app.config.lock();
  LauncherState state;
  state.system_locale = system::system_locale();
  state.version = std::string(release_version);
  if (app.paths.engine_dir) state.engine_dir = lossy_utf8(app.paths.engine_dir->string());
  state.data_dir = lossy_utf8(app.paths.data_dir.string());
  state.game = game_status(config, app.paths);
  state.ui = config.ui;
  // Present at all, even empty, is what counts.
  state.gantry = os::get_env("GANTRY").has_value();
  return state;
}

// A failed state passes its error on unchanged. A missing engine folder is written as null, so the
// key is there either way.
Result<std::string> serialize_launcher_state(const Result<LauncherState>& state) {
  if (!state) return fail(state.error());
  json::Writer out = json::Writer::object();
  out["version"] = state->version;
  out["engine_dir"] = state->engine_dir ? json::Writer(*state->engine_dir) : json::Writer(nullptr);
  out["data_dir"] = state->data_dir;
  out["game"] = game_state_to_json(state->game);
  serialize_ui_entry(out, state->ui);
  system::write_system_locale(out, state->system_locale);
  out["gantry"] = state->gantry;
  // Compact, on one line. With the replace handler, invalid UTF-8 in a string becomes U+FFFD where
  // the default handler would throw.
  return out.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

Result<LauncherState> set_game(App& app, std::string nup, std::optional<std::string> update,
                               std::optional<std::string> dlc, std::string output) {
  {
    // Changing and saving under one lock keeps a second call from mixing its fields into the file.
    // The block ends before get_state, which takes this lock again.
    auto config = app.config.lock();
    config->nup = std::move(nup);
    config->update_nup = std::move(update);
    config->dlc_nup = std::move(dlc);
    config->output = std::move(output);
    if (auto saved = save_config(app.paths.data_dir, *config); !saved) return fail(saved.error());
  }
  return get_state(app);
}

}  // namespace lrk::shell
