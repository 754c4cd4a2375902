// The launcher state, set_game and the preference and settings commands on real folders.
#include "lrk/shell/state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lrk/base/atomic_file.hpp"
#include "lrk/paths/game_layout.hpp"
#include "lrk/shell/commands.hpp"
#include "lrk/testing/build_fixture.hpp"
#include "shell_fixture.hpp"

namespace lrk::shell {
namespace {

namespace fs = std::filesystem;

// Runs the state, game, preference and settings functions directly on an App over temporary
// folders, without going through the dispatcher. Between them the tests compare three views of a
// change: the answer of the call, the state read back through state(), and the files left in the
// data folder. The App is built from `paths` and `config` at the first app() call and then kept,
// so a test has to fill `config` before that. A launcher.json holding broken JSON is how a failing
// save is brought about.
class StateTest : public lrk::testing::ShellTest {
 protected:
  json::Value state() {
    auto parsed = json::parse(*serialize_launcher_state(get_state(*app())));
    EXPECT_TRUE(parsed);
    return parsed ? std::move(*parsed) : json::Value{};
  }
  // Returns a reference into `object`, so the parsed value has to outlive its use: callers keep it
  // in a local or finish within the same expression. An absent key fails the test but still yields
  // a valid null-like value, so the checks after it can run on.
  static const json::Value& member(const json::Value& object, std::string_view key) {
    for (const auto& m : object.members) {
      if (m.key == key) return m.value;
    }
    static const json::Value missing;
    ADD_FAILURE() << "no member " << key;
    return missing;
  }
  // A file that cannot be read gives the same "" as an empty one.
  std::string saved_config() {
    auto text = read_file(paths.data_dir / "launcher.json");
    return text ? *text : "";
  }

  lrk::testing::ScopedEnv env;
};

TEST_F(StateTest, TheStateRecordHasItsKeysInOrder) {
  env.set("GANTRY", "");
  env.set("LC_ALL", "it_IT.UTF-8");
  // Must come before the first state() call, which builds the App from this config.
  config.nup = "base.nup";
  const auto value = state();
  std::vector<std::string> keys;
  for (const auto& m : value.members) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "engine_dir", "data_dir", "game", "ui",
                                            "system_locale", "gantry"}));
  EXPECT_EQ(member(value, "version").text, "0.1.1");
  EXPECT_EQ(member(value, "engine_dir").kind, json::Kind::Null);
  EXPECT_EQ(member(value, "data_dir").text, paths.data_dir.string());
  EXPECT_TRUE(member(value, "gantry").boolean);
  EXPECT_EQ(member(member(value, "system_locale"), "language").text, "it");
  const auto& game = member(value, "game");
  EXPECT_EQ(member(game, "nup").text, "base.nup");
  // The config names no output, so the state shows the "game" folder under the data folder.
  EXPECT_EQ(member(game, "output").text, (paths.data_dir / "game").string());
  EXPECT_EQ(member(game, "status").text, "none");
  EXPECT_FALSE(member(game, "nup_present").boolean);
  // The App stays the same here, so the changed answer shows that the variable is looked up for
  // each state and not kept from the start.
  env.unset("GANTRY");
  EXPECT_FALSE(member(state(), "gantry").boolean);
}

TEST_F(StateTest, SetGameStoresTheTextsAsGivenEvenWhenTheSaveFails) {
  // An absent text becomes null while an empty one stays "": the empty output is not replaced by
  // the default folder.
  const auto answer =
      serialize_launcher_state(set_game(*app(), "packages/base.nup", std::nullopt, "dlc.nup", ""));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer->find(R"("game":{"nup":"packages/base.nup","update_nup":null,)"
                         R"("dlc_nup":"dlc.nup","output":"")"),
            std::string::npos)
      << *answer;
  // The saved file has a space after the colon, unlike the compact answer above.
  EXPECT_NE(saved_config().find(R"("output": "")"), std::string::npos) << saved_config();

  // launcher.json that no longer parses is never overwritten: the save fails, memory keeps it.
  ASSERT_TRUE(write_file_atomic(paths.data_dir / "launcher.json", "{broken"));
  const auto refused = set_game(*app(), "other.nup", "u.nup", std::nullopt, "g");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(saved_config(), "{broken");
  EXPECT_EQ(member(member(state(), "game"), "nup").text, "other.nup");
}

TEST_F(StateTest, SetUiKeepsTheChangeInMemoryWhenTheSaveFails) {
  // The fixture creates only the program folder, and nothing has been saved yet.
  fs::create_directories(paths.data_dir);
  ASSERT_TRUE(write_file_atomic(paths.data_dir / "launcher.json", "{broken"));
  auto patch = json::parse(R"({"language": "it", "jobs": 3})");
  ASSERT_TRUE(patch);
  const auto refused = set_ui(*app(), *patch);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(saved_config(), "{broken");
  const auto value = state();
  const auto& ui = member(value, "ui");
  EXPECT_EQ(member(ui, "language").text, "it");
  EXPECT_EQ(member(ui, "jobs").text, "3");
}

TEST_F(StateTest, SetUiMergesWholeValuesAndRefusesIllTypedOnes) {
  struct Case {
    const char* patch;
    bool accepted;
    const char* ui_after;
  };
  // The rows share one App and run in order, so each expected text builds on the rows before it:
  // jobs 64 from the second row is still there in the third and fourth. Unknown keys are ignored,
  // and keys are case-sensitive, so "Language": 5 is neither applied nor refused. A patch that is
  // no object counts as empty. 4294967296 is 2^32, one more than 32 unsigned bits can hold.
  const Case cases[] = {
      {R"({"language": "it"})", true,
       R"({"language":"it","close_on_play":false,"check_updates":true,"jobs":0,"rate_unlock":false})"},
      {R"({"jobs": 64, "theme": "dark", "Language": 5})", true,
       R"({"language":"it","close_on_play":false,"check_updates":true,"jobs":64,"rate_unlock":false})"},
      {"null", true,
       R"({"language":"it","close_on_play":false,"check_updates":true,"jobs":64,"rate_unlock":false})"},
      {R"([1, 2])", true,
       R"({"language":"it","close_on_play":false,"check_updates":true,"jobs":64,"rate_unlock":false})"},
      {R"({"jobs": 4.5})", false, nullptr},
      {R"({"jobs": -1})", false, nullptr},
      {R"({"jobs": 4294967296})", false, nullptr},
      {R"({"close_on_play": "yes"})", false, nullptr},
      {R"({"language": null})", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    // A refused patch changes nothing; an accepted one is saved even when it changes nothing.
    fs::remove(paths.data_dir / "launcher.json");
    auto patch = json::parse(c.patch);
    ASSERT_TRUE(patch);
    // A copy, so that it keeps the old values; the temporary from lock() is gone before set_ui
    // runs.
    const auto before = app()->config.lock()->ui;
    const auto answer = serialize_launcher_state(set_ui(*app(), *patch));
    ASSERT_EQ(answer.has_value(), c.accepted) << (answer ? *answer : answer.error());
    if (!c.accepted) {
      EXPECT_FALSE(answer.error().empty());
      EXPECT_EQ(app()->config.lock()->ui, before);
      EXPECT_FALSE(fs::exists(paths.data_dir / "launcher.json"));
      // Refused rows have a null ui_after, which must not reach the string concatenation below.
      continue;
    }
    EXPECT_NE(answer->find(std::string(R"("ui":)") + c.ui_after), std::string::npos) << *answer;
    EXPECT_TRUE(fs::exists(paths.data_dir / "launcher.json"));
  }
}

TEST_F(StateTest, SettingsGoToThePendingFileBeforeTheFirstBuild) {
  const auto set = set_setting(*app(), "output_res", "1280x720");
  ASSERT_TRUE(set) << set.error();
  EXPECT_NE(set->find(R"("output_res":"1280x720")"), std::string::npos) << *set;
  EXPECT_TRUE(fs::exists(paths.data_dir / "sorel.pending.ini"));
  EXPECT_EQ(get_settings(*app()), *set);

  EXPECT_EQ(set_setting(*app(), "no_such_key", "1").error(), "unknown setting no_such_key");
  const std::vector<std::string> none;
  // An empty key list resets nothing, not everything.
  EXPECT_EQ(reset_settings(*app(), none), *set);
  // Unlike set_setting, a reset passes over an unknown key and still removes the known one.
  const std::vector<std::string> keys = {"output_res", "not_a_key"};
  EXPECT_EQ(reset_settings(*app(), keys), "{}");
}

}  // namespace
}  // namespace lrk::shell
