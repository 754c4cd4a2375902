// The permission tables of window "main" and the admission of framework commands.
#include "lrk/window/permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lrk::window {
namespace {

// Pins down which plugin commands window "main" may call and checks how a call is admitted. The
// tables from main_permission_tables are the input to admit_plugin_command, which weighs a command
// name, a window label and the origin of the page against them. Refusals carry one fixed text, and
// an entry in the denied table beats a grant. The last test covers the glob matching of labels by
// itself. Changing the granted set means updating the total, the counts per plugin and possibly
// the capability list here.
TEST(MainPermissionTables, Grant97CommandsToWindowMainOnLocalPages) {
  const auto tables = main_permission_tables();
  EXPECT_EQ(tables.allowed.size(), 97u);
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : tables.allowed) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(key.starts_with("plugin:"));
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string::npos);
    // Skips the 7 characters of "plugin:" and stops at the bar: in "plugin:event|emit" the bar is
    // at 12, so 5 characters are taken, giving "event".
    ++per_plugin[key.substr(7, bar - 7)];
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].context, PageOrigin::Local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope);
  }
  // These counts add up to the 97 above. Comparing whole maps also catches a plugin that appears
  // unexpectedly or goes missing.
  const std::map<std::string, int> expected{
      {"app", 8},  {"dialog", 1},    {"event", 4}, {"image", 5},   {"menu", 22},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 32}};
  EXPECT_EQ(per_plugin, expected);
  EXPECT_TRUE(tables.denied.empty());
  EXPECT_TRUE(tables.command_scopes.empty());
  EXPECT_TRUE(tables.global_scopes.empty());
  EXPECT_FALSE(tables.has_app_manifest);
}

TEST(MainCapability, GrantsTheCoreDefaultsAndFiveMoreToMainOnly) {
  const auto capability = main_capability();
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.webviews.empty());
  EXPECT_TRUE(capability.local);
  // The lists are compared as vectors, so the order of the permissions counts as well as their
  // names.
  EXPECT_EQ(
      capability.permissions,
      (std::vector<std::string>{"core:default", "core:window:allow-minimize",
                                "core:window:allow-toggle-maximize", "core:window:allow-close",
                                "core:window:allow-start-dragging", "dialog:allow-open"}));
  EXPECT_TRUE(capability.denied.empty());
}

TEST(AdmitPluginCommand, AdmitsWhatTheTablesGrant) {
  const auto tables = main_permission_tables();
  for (std::string_view name :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
        "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
        // Granted by the default sets although no page sends them.
        "plugin:event|emit", "plugin:path|join", "plugin:menu|new"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(admit_plugin_command(tables, name, "main", PageOrigin::Local));
  }
}

TEST(AdmitPluginCommand, RefusesEverythingElseWithTheAclText) {
  const auto tables = main_permission_tables();
  struct Case {
    std::string_view name;
    std::string_view label;
    PageOrigin origin;
  };
  // The names must match exactly: a trailing space, a capital letter or a missing command part is
  // enough for refusal. "plugin:window|maximize" is refused although toggle_maximize is granted.
  // The last two cases use a granted command, so only the label or the origin can be the cause.
  const Case cases[] = {
      {"plugin:window|maximize", "main", PageOrigin::Local},
      {"plugin:window|set_title", "main", PageOrigin::Local},
      {"plugin:window|hide", "main", PageOrigin::Local},
      {"plugin:window|set_size", "main", PageOrigin::Local},
      {"plugin:dialog|save", "main", PageOrigin::Local},
      {"plugin:dialog|message", "main", PageOrigin::Local},
      {"plugin:shell|open", "main", PageOrigin::Local},
      {"plugin:window|close ", "main", PageOrigin::Local},
      {"plugin:Window|close", "main", PageOrigin::Local},
      {"plugin:window", "main", PageOrigin::Local},
      // A granted command from another window or from a page that is not ours.
      {"plugin:window|close", "second", PageOrigin::Local},
      {"plugin:window|close", "main", PageOrigin::Remote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto admitted = admit_plugin_command(tables, c.name, c.label, c.origin);
    ASSERT_FALSE(admitted);
    // The text repeats the name as it was sent, trailing space included, and does not tell whether
    // the name, the window or the origin was at fault.
    EXPECT_EQ(admitted.error(), "Command " + std::string(c.name) + " not allowed by ACL");
  }
}

TEST(AdmitPluginCommand, ADeniedGrantWins) {
  auto tables = main_permission_tables();
  // The grant for emit stays in the allowed table, so both tables now match the call and the
  // denial has to win. The pattern "m*" covers "main".
  tables.denied["plugin:event|emit"].push_back(Grant{PageOrigin::Local, {"m*"}, {}, {}});
  const auto emit = admit_plugin_command(tables, "plugin:event|emit", "main", PageOrigin::Local);
  ASSERT_FALSE(emit);
  EXPECT_EQ(emit.error(), "Command plugin:event|emit not allowed by ACL");
  // The denial is keyed by command, so another command of the same plugin is still admitted.
  EXPECT_TRUE(admit_plugin_command(tables, "plugin:event|listen", "main", PageOrigin::Local));
}

TEST(LabelMatches, GlobPatterns) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  // A pattern has to cover the whole label, and case matters. A star takes any run of characters,
  // even none, while a question mark takes exactly one, so "?ain" fails on "ain". For "a*b*c" on
  // "aXbYbZc" the stars can take "X" and "YbZ"; on "aXbYc d" the text after the c is left over, so
  // it fails.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "mains", false},
      {"main", "Main", false},
      {"*", "anything", true},
      {"*", "", true},
      {"m*n", "main", true},
      {"m*n", "mai", false},
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc d", false},
      {"", "", true},
      {"", "main", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.label));
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches);
  }
}

}  // namespace
}  // namespace lrk::window
