// Which of the window layer's own commands ("plugin:<plugin>|<command>") a page may send: the one
// capability of window "main", its resolved tables, and the admission of a call.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/base/result.hpp"

namespace lrk::window {

// Where the calling page comes from: the embedded page files (local) or anywhere else.
enum class PageOrigin { Local, Remote };

struct Grant {
  PageOrigin context = PageOrigin::Local;
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // webview-label glob patterns
  std::optional<std::string> scope;
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;                     // embedded pages only; no remote address
  std::vector<std::string> permissions;  // granted references ("core:default", ...)
  std::vector<std::string> denied;
};

// Keys are "plugin:" + the plugin's short name + "|" + the command.
using CommandTable = std::map<std::string, std::vector<Grant>, std::less<>>;

struct PermissionTables {
  CommandTable allowed;
  CommandTable denied;
  CommandTable command_scopes;
  CommandTable global_scopes;
  bool has_app_manifest = false;  // the application's own commands pass no table
};

// The capability of window "main" and the tables it resolves to (97 allowed commands, nothing
// denied, no scopes).
Capability main_capability();
PermissionTables main_permission_tables();

// Glob match of a window label: "*" any run of characters, "?" any one; everything else literal.
bool label_matches(std::string_view pattern, std::string_view label);

// Admission of a framework command: allowed when the allowed table holds the whole name with a
// grant whose window pattern matches the calling window and whose context fits the page, and no
// denied grant matches. Otherwise "Command <name> not allowed by ACL".
[[nodiscard]] Status admit_plugin_command(const PermissionTables& tables, std::string_view name,
                                          std::string_view window_label, PageOrigin origin);

}  // namespace lrk::window
