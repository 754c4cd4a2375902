// The launcher state record and set_game.
#include "lrk/shell/state.hpp"

#include "lrk/base/release.hpp"
#include "lrk/base/text.hpp"
#include "lrk/game/readiness.hpp"
#include "lrk/os/environment.hpp"
#include "lrk/system/locale.hpp"

namespace lrk::shell {

std::string get_state(App& app) {
  const Config config = *app.config.lock();
  const auto locale = system::system_locale();

  json::Writer state = json::Writer::object();
  state["version"] = std::string(release_version);
  if (app.paths.engine_dir) {
    state["engine_dir"] = lossy_utf8(app.paths.engine_dir->string());
  } else {
    state["engine_dir"] = nullptr;
  }
  state["data_dir"] = lossy_utf8(app.paths.data_dir.string());
  state["game"] = game_state_to_json(game_status(config, app.paths));
  serialize_ui_entry(state, config.ui);
  system::write_system_locale(state, locale);
  // Present at all, even empty, is what counts.
  state["gantry"] = os::get_env("GANTRY").has_value();
  return state.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

Result<std::string> set_game(App& app, std::string nup, std::optional<std::string> update,
                             std::optional<std::string> dlc, std::string output) {
  {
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
