// The launcher's preferences and the game's settings, as the pages change them.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "lrk/settings/settings_files.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/shell/state.hpp"

namespace lrk::shell {

namespace {

// Bytes that are not valid UTF-8 are written as replacement characters; a strict dump would throw
// on them.
std::string settings_json(const ini::SettingsMap& settings) {
  json::Writer object = json::Writer::object();
  for (const auto& [key, value] : settings) object[key] = value;
  return object.dump(-1, ' ', false, json::Writer::error_handler_t::replace);
}

// The preferences as a document, so that a patch merges into exactly what a page would send.
json::Value prefs_document(const UiPrefs& prefs) {
  // A failed read-back means the preferences writer and the JSON reader disagree, which no page
  // input can cause, so it is thrown and not returned as an error.
  auto document = json::parse(ui_prefs_to_json(prefs).dump());
  if (!document) throw std::logic_error("the preferences do not read back: " + document.error());
  return std::move(*document);
}

}  // namespace

Result<LauncherState> set_ui(App& app, const json::Value& patch) {
  {
    // The lock spans reading, merging, parsing and saving, so a change from another thread cannot
    // slip in between and be overwritten. It is released before get_state, which gets only the
    // App.
    auto config = app.config.lock();
    json::Value merged = prefs_document(config->ui);
    if (patch.kind == json::Kind::Object) {
      std::vector<const json::Member*> members;
      for (const auto& member : patch.members) members.push_back(&member);
      // The sort is stable so that the last of several equal keys wins: {"b":1,"a":2,"b":3} is
      // applied as a=2, b=1, b=3 and leaves b at 3. The pointers stay valid because only merged
      // grows, not the patch.
      std::stable_sort(
          members.begin(), members.end(),
          [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
      for (const json::Member* member : members) {
        auto present = std::find_if(merged.members.begin(), merged.members.end(),
                                    [&](const json::Member& m) { return m.key == member->key; });
        if (present != merged.members.end()) {
          // The value is replaced whole; an object inside it is not merged member by member.
          present->value = member->value;
        } else {
          merged.members.push_back(*member);
        }
      }
    }
    // The merged document is parsed in full before config->ui is assigned, so one ill-typed member
    // rejects the whole patch.
    auto prefs = parse_ui_prefs(merged);
    if (!prefs) return fail(prefs.error());
    config->ui = *prefs;
    if (auto saved = save_config(app.paths.data_dir, *config); !saved) return fail(saved.error());
  }
  return get_state(app);
}

std::string get_settings(App& app) {
  // The lock lasts only for this copy; the settings are then read without holding it.
  const Config config = *app.config.lock();
  return settings_json(settings::read_settings(app.paths, config));
}

Result<std::string> set_setting(App& app, std::string_view key, std::string_view value) {
  const Config config = *app.config.lock();
  if (auto written = settings::write_setting(app.paths, config, key, value); !written) {
    return fail(written.error());
  }
  // The answer is read again after the write, with the same copy of the configuration, so it shows
  // the settings in effect and not just the value passed in.
  return settings_json(settings::read_settings(app.paths, config));
}

Result<std::string> reset_settings(App& app, std::span<const std::string> keys) {
  const Config config = *app.config.lock();
  if (auto cleared = settings::clear_settings(app.paths, config, keys); !cleared) {
    return fail(cleared.error());
  }
  return settings_json(settings::read_settings(app.paths, config));
}

}  // namespace lrk::shell
