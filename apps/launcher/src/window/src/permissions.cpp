// The permission tables of window "main", finished data carried by the program, and the admission
// check run for every framework command a page sends.
#include "lrk/window/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

namespace lrk::window {

namespace {

// Expands fixed lists of command names into a lookup table keyed by full command name, and decides
// from such a table whether a page may run a command. main_permission_tables walks `granted` and
// gives each command a grant for local pages in window main. admit_plugin_command then looks the
// name up, compares origin and window label with the grants found, and lets a match in the denied
// table overrule one in the allowed table. The functions keep no state between calls, so the
// tables must be built first and passed in by the caller.
struct PluginCommands {
  std::string_view plugin;  // short name: the manifest key without "core:"
  std::span<const std::string_view> commands;
};

// The default sets of the nine core plugins, and the five window and dialog commands that the
// capability grants on its own (minimize, toggle_maximize, close, start_dragging, dialog open).
constexpr std::array<std::string_view, 8> app_commands{
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "framework_version", "version"};
constexpr std::array<std::string_view, 1> dialog_commands{"open"};
// Being listed here only gets a command past admission. `emit` and `emit_to` are admitted, yet
// run_plugin_command handles only `listen` and `unlisten` for this plugin and rejects the other
// two as unsupported.
constexpr std::array<std::string_view, 4> event_commands{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> image_commands{"from_bytes", "from_path", "new", "rgba",
                                                         "size"};
// The array size has to follow the list. One name too many does not compile, but one too few
// leaves an empty name at the end, which would become a granted key such as `plugin:menu|`.
constexpr std::array<std::string_view, 22> menu_commands{"append",
                                                         "create_default",
                                                         "get",
                                                         "insert",
                                                         "is_checked",
                                                         "is_enabled",
                                                         "items",
                                                         "new",
                                                         "popup",
                                                         "prepend",
                                                         "remove",
                                                         "remove_at",
                                                         "set_accelerator",
                                                         "set_as_app_menu",
                                                         "set_as_help_menu_for_nsapp",
                                                         "set_as_window_menu",
                                                         "set_as_windows_menu_for_nsapp",
                                                         "set_checked",
                                                         "set_enabled",
                                                         "set_icon",
                                                         "set_text",
                                                         "text"};
constexpr std::array<std::string_view, 8> path_commands{
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 1> resources_commands{"close"};
constexpr std::array<std::string_view, 12> tray_commands{"get_by_id",
                                                         "new",
                                                         "remove_by_id",
                                                         "set_icon",
                                                         "set_icon_as_template",
                                                         "set_icon_with_as_template",
                                                         "set_menu",
                                                         "set_show_menu_on_left_click",
                                                         "set_temp_dir_path",
                                                         "set_title",
                                                         "set_tooltip",
                                                         "set_visible"};
constexpr std::array<std::string_view, 4> webview_commands{
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
// Wider than what window_command carries out: it acts on minimize, toggle_maximize, close,
// internal_toggle_maximize, start_dragging, is_maximized and is_focused. The others are admitted
// and then fail there as unsupported.
constexpr std::array<std::string_view, 32> window_commands{"activity_name",
                                                           "available_monitors",
                                                           "close",
                                                           "current_monitor",
                                                           "cursor_position",
                                                           "get_all_windows",
                                                           "inner_position",
                                                           "inner_size",
                                                           "internal_toggle_maximize",
                                                           "is_always_on_top",
                                                           "is_closable",
                                                           "is_decorated",
                                                           "is_enabled",
                                                           "is_focused",
                                                           "is_fullscreen",
                                                           "is_maximizable",
                                                           "is_maximized",
                                                           "is_minimizable",
                                                           "is_minimized",
                                                           "is_resizable",
                                                           "is_visible",
                                                           "minimize",
                                                           "monitor_from_point",
                                                           "outer_position",
                                                           "outer_size",
                                                           "primary_monitor",
                                                           "scale_factor",
                                                           "scene_identifier",
                                                           "start_dragging",
                                                           "theme",
                                                           "title",
                                                           "toggle_maximize"};

// The plugin name becomes part of the lookup key, so it must be spelled as pages send it between
// `plugin:` and the bar. The spans only point at the arrays above, which live as long as the
// program. A new command list takes effect only once it has a row here.
constexpr std::array<PluginCommands, 10> granted{{
    {"app", app_commands},
    {"dialog", dialog_commands},
    {"event", event_commands},
    {"image", image_commands},
    {"menu", menu_commands},
    {"path", path_commands},
    {"resources", resources_commands},
    {"tray", tray_commands},
    {"webview", webview_commands},
    {"window", window_commands},
}};

// Origin and window must both fit. The origin is compared for equality, while one matching label
// pattern is enough; a grant with an empty window list therefore matches no window.
bool grant_matches(const Grant& grant, std::string_view window_label, PageOrigin origin) {
  return grant.context == origin &&
         std::ranges::any_of(grant.windows, [&](const std::string& pattern) {
           return label_matches(pattern, window_label);
         });
}

// The command name must be in the table exactly, with upper and lower case distinct; patterns
// apply to window labels only. A name that is absent matches nothing, and of several grants under
// one name a single fitting one is enough.
bool table_matches(const CommandTable& table, std::string_view name, std::string_view label,
                   PageOrigin origin) {
  const auto it = table.find(name);
  return it != table.end() && std::ranges::any_of(it->second, [&](const Grant& grant) {
           return grant_matches(grant, label, origin);
         });
}

}  // namespace

// Describes the grants by permission id, whereas main_permission_tables works from `granted`. The
// two have to be changed together: an id added here does not by itself admit a command.
Capability main_capability() {
  return Capability{
      .identifier = "main-capability",
      .description = "What the launcher's own pages may ask of window main",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .permissions = {"core:default", "core:window:allow-minimize",
                      "core:window:allow-toggle-maximize", "core:window:allow-close",
                      "core:window:allow-start-dragging", "dialog:allow-open"},
      .denied = {},
  };
}

// Only the allowed table is filled; the denied one stays empty, so for window main the allowed
// table alone decides.
PermissionTables main_permission_tables() {
  PermissionTables tables;
  for (const auto& [plugin, commands] : granted) {
    for (const auto command : commands) {
      // Builds the name just as a page sends it, for example `plugin:window|close`. Indexing
      // creates the grant list on first use, and since no name repeats within a plugin, each key
      // ends up with one grant.
      tables.allowed[fmt::format("plugin:{}|{}", plugin, command)].push_back(
          Grant{PageOrigin::Local, {"main"}, {}, std::nullopt});
    }
  }
  return tables;
}

// Compares the whole label, not a part of it: `?` stands for one character and `*` for a run that
// may be empty, so `main` does not match the label `main2`.
bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one backtrack point for the last "*".
  std::size_t p = 0;
  std::size_t l = 0;
  // npos means that no star has been passed yet, so a mismatch is final. Afterwards `star` is the
  // star's place in the pattern and `star_label` the place in the label where the text after the
  // star is currently tried.
  std::size_t star = std::string_view::npos;
  std::size_t star_label = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing: the pattern moves past it while the label stays where
      // it is. A later star overwrites this point, so only the last one is ever retried.
      star = p++;
      star_label = l;
    } else if (star != std::string_view::npos) {
      // Lets the star take one more character and tries the rest again. With `ma*n` and `main`,
      // the star is met at label position 2; `n` does not fit `i`, so the label goes on from 3,
      // where `n` fits and both texts end. star_label grows with each retry, so the loop ends.
      p = star + 1;
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up here, so the pattern may have nothing left but stars, which were just
  // skipped. `main?` fails on the label `main` because its `?` still needs a character.
  return p == pattern.size();
}

// Refuses by default: a name without a fitting allowed grant fails, whether it is unknown, meant
// for another window or sent from another origin. The error has the same wording in each case and
// names only the command.
Status admit_plugin_command(const PermissionTables& tables, std::string_view name,
                            std::string_view window_label, PageOrigin origin) {
  // A denied grant counts only if it fits the same window and origin, so a command can be denied
  // to one window and stay allowed in another.
  if (table_matches(tables.allowed, name, window_label, origin) &&
      !table_matches(tables.denied, name, window_label, origin)) {
    return {};
  }
  return fail(fmt::format("Command {} not allowed by ACL", name));
}

}  // namespace lrk::window
