// The dispatcher with no window: names, the argument readers and their texts, one answer per
// call.
#include "lrk/shell/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "lrk/base/io_error.hpp"
#include "shell_fixture.hpp"

namespace lrk::shell {
namespace {

using lrk::testing::Answer;
using lrk::testing::failed;
using lrk::testing::ok;

class DispatchTest : public lrk::testing::ShellTest {};

TEST_F(DispatchTest, UnknownNamesAreLeftToTheWindowLayer) {
  for (const char* name : {"Play", "play ", "", "plugin:event|listen", "get-state"}) {
    EXPECT_EQ(call(name), std::nullopt) << name;
  }
  // The window layer answers those; nothing ran here.
  for (const auto& entry : journal->entries()) {
    EXPECT_TRUE(entry.ends_with("ended without an answer")) << entry;
  }
}

TEST_F(DispatchTest, ArgumentsAreTakenInOrderAndTheFirstFailureAnswers) {
  struct Case {
    const char* name;
    const char* args;
    Answer answer;
  };
  const std::string u32_prefix = "invalid args `id` for command `pad_state`: ";
  const Case cases[] = {
      // A missing key, for each type of argument.
      {"set_setting", R"({"value": "1"})",
       failed("invalid args `key` for command `set_setting`: command set_setting missing "
              "required key key")},
      {"set_ui", "{}",
       failed("invalid args `patch` for command `set_ui`: command set_ui missing required key "
              "patch")},
      {"reset_settings", R"({"key": []})",
       failed("invalid args `keys` for command `reset_settings`: command reset_settings missing "
              "required key keys")},
      {"pad_rumble", R"({"id": 1, "high": 1, "ms": 5})",
       failed("invalid args `low` for command `pad_rumble`: command pad_rumble missing required "
              "key low")},
      // The first argument that fails is the one reported.
      {"set_game", R"({"nup": 1, "update": 2, "output": 3})",
       failed("invalid args `nup` for command `set_game`: invalid type: integer `1`, expected a "
              "string at line 1 column 9")},
      {"set_game", R"({"nup": "a.nup", "update": 2, "output": 3})",
       failed("invalid args `update` for command `set_game`: invalid type: integer `2`, expected "
              "a string at line 1 column 28")},
      {"pad_rumble", R"({"id": -1, "low": "x", "high": 1, "ms": 5})",
       failed("invalid args `id` for command `pad_rumble`: invalid value: integer `-1`, expected "
              "u32 at line 1 column 8")},
      {"reset_settings", R"({"keys": ["a", 1]})",
       failed("invalid args `keys` for command `reset_settings`: invalid type: integer `1`, "
              "expected a string at line 1 column 16")},
      // Accepted forms: no controller link answers null and false at once.
      {"pad_state", R"({"id": 3})", ok("null")},
      {"pad_state", R"({"id": 4294967295, "extra": [1, 2]})", ok("null")},
      {"pad_rumble", R"({"id": 1, "low": 1, "high": 0.5, "ms": 5000})", ok("false")},
      {"list_pads", R"({"anything": true})", ok("[]")},
      {"cancel_prepare", "{}", ok("null")},
      // The system's own texts.
      {"open_folder", R"({"kind": "Game"})", failed("unknown folder")},
      {"open_folder", R"({"kind": "engine"})", failed("no engine")},
      {"start_prepare", "{}", failed("Choose your game file first")},
      {"log_tail", R"({"kind": "game"})", ok(R"("")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_EQ(call(c.name, c.args), c.answer);
  }
  // Fractions and negative numbers are no u32; the reason is the JSON reader's.
  for (const char* args :
       {R"({"id": 1.5})", R"({"id": -1})", R"({"id": "3"})", R"({"id": null})"}) {
    const auto answer = call("pad_state", args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->payload.starts_with(u32_prefix)) << answer->payload;
    EXPECT_GT(answer->payload.size(), u32_prefix.size());
  }
}

TEST_F(DispatchTest, OptionalTextsMayBeMissingNullOrAString) {
  for (const char* args :
       {R"({"nup": "a.nup", "output": "g"})", R"({"nup": "a.nup", "update": null, "dlc": null,
          "output": "g"})",
        R"({"nup": "a.nup", "update": "u.nup", "dlc": "d.nup", "output": "g",
          "unknown": {"x": 1}})"}) {
    const auto answer = call("set_game", args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << answer->payload;
  }
  const auto state = json::parse(call("get_state")->payload);
  ASSERT_TRUE(state);
  EXPECT_NE(call("get_state")->payload.find(R"("update_nup":"u.nup","dlc_nup":"d.nup")"),
            std::string::npos);
}

TEST_F(DispatchTest, BackgroundCommandsAnswerFromTheTaskPool) {
  EXPECT_EQ(call("inspect_nup", R"({"update": "x"})"),
            failed("invalid args `path` for command `inspect_nup`: command inspect_nup missing "
                   "required key path"));
  // A missing file in a folder that exists: code 2 on both systems, in the system's words.
  const std::string missing = (temp / "base.nup").generic_string();
  EXPECT_EQ(call("inspect_nup", R"({"path": ")" + missing + R"(", "update": null})"),
            failed(io_error_text(std::error_code(2, std::system_category()))));

  const auto found = call("find_nups");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->ok);
  EXPECT_TRUE(json::parse(found->payload).has_value());
}

// Holds every update check that reaches it until the test opens it, and counts the threads that
// are waiting there.
class CheckGate {
 public:
  void pass() {
    std::unique_lock lock(m_mutex);
    m_waiting.insert(std::this_thread::get_id());
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  // Waits (up to a minute, against a hang) until `count` threads wait at once.
  bool holds(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60),
                              [&] { return m_waiting.size() >= count; });
  }
  std::set<std::thread::id> waiting() {
    std::lock_guard lock(m_mutex);
    return m_waiting;
  }
  void open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::set<std::thread::id> m_waiting;
  bool m_open = false;
};

// An update check that waits at its first look into the environment, then fails at once: no
// token is found and nothing listens at the release address.
void hold_update_checks(App& app, const std::shared_ptr<CheckGate>& gate) {
  app.update_source.settings.api_base = "http://127.0.0.1:1/repos/owner/larkspur";
  app.update_source.env = [gate](std::string_view) -> std::optional<std::filesystem::path> {
    gate->pass();
    return std::nullopt;
  };
}

TEST_F(DispatchTest, ManyBackgroundCommandsRunAtOnceAndNoneWaitsForAnother) {
  auto gate = std::make_shared<CheckGate>();
  hold_update_checks(*app(), gate);
  // More than any fixed handful of workers: each stuck check holds a thread, and the next
  // command still starts.
  constexpr std::size_t checks = 12;
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < checks; ++i) {
    const auto tag = send("check_updates");
    ASSERT_TRUE(tag);
    tags.push_back(*tag);
  }
  const bool all_started = gate->holds(checks);
  gate->open();
  EXPECT_TRUE(all_started) << gate->waiting().size() << " of " << checks << " checks started";
  for (const auto& tag : tags) EXPECT_FALSE(answer_of(tag).ok);
}

// The App's last share held by a background task: the host a page call came with can own the
// App, as the window's does through the window layer's state.
TEST(AppEnd, NeverRunsOnItsOwnPoolThread) {
  lrk::testing::TempDir temp;
  Paths paths;
  paths.exe_dir = temp / "program";
  paths.data_dir = temp / "data";
  std::filesystem::create_directories(paths.exe_dir);
  auto app = make_app(paths, Config{});
  auto gate = std::make_shared<CheckGate>();
  hold_update_checks(*app, gate);

  // Tells on which thread the App's members go.
  struct EndWatch {
    std::promise<std::thread::id> ended;
    ~EndWatch() { ended.set_value(std::this_thread::get_id()); }
  };
  auto watch = std::make_shared<EndWatch>();
  auto ended_on = watch->ended.get_future();
  app->folder_opener = [watch = std::move(watch)](const std::filesystem::path&) {
    return std::error_code();
  };

  struct OwningHost final : Host {
    explicit OwningHost(std::shared_ptr<App> owned) : app(std::move(owned)) {}
    void emit(std::string_view, std::string) override {}
    void exit_application(int) override {}
    std::shared_ptr<App> app;
  };
  auto journal = std::make_shared<lrk::testing::Journal>();
  {
    std::shared_ptr<Host> host = std::make_shared<OwningHost>(app);
    window::Call call("check_updates", *json::parse("{}"), "main", window::AppHandle(),
                      std::make_unique<lrk::testing::JournalSlot>(journal, "check"));
    ASSERT_TRUE(dispatch_command(app, host, call));
  }
  ASSERT_TRUE(gate->holds(1));
  const std::thread::id worker = *gate->waiting().begin();
  app.reset();
  gate->open();

  ASSERT_EQ(ended_on.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(ended_on.get(), worker);
  EXPECT_TRUE(journal->wait_for("answer check failed "));
}

}  // namespace
}  // namespace lrk::shell
