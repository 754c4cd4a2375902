// Page calls: the argument readers and their texts, and the one answer.
#include "lrk/window/call.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lrk::window {
namespace {

struct Answer {
  bool ok;
  std::string payload;
};

// The Call owns its slot and destroys it, so the slot writes to a list it shares with the fixture,
// which can be read after the call is gone.
class RecordingSlot final : public detail::ReplySlot {
 public:
  explicit RecordingSlot(std::shared_ptr<std::vector<Answer>> answers)
      : m_answers(std::move(answers)) {}
  // Appends instead of overwriting, so a second answer to the same call would show up as an extra
  // entry.
  void send(bool ok, std::string payload) override {
    m_answers->push_back({ok, std::move(payload)});
  }

 private:
  std::shared_ptr<std::vector<Answer>> m_answers;
};

class CallTest : public testing::Test {
 protected:
  // Builds a call for the window "main" from JSON text. Text that does not parse fails the test
  // but still yields a call, with a default value as its arguments, so the result is never
  // dereferenced while it holds an error.
  Call make(std::string name, std::string_view args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args) << args.error();
    return Call(std::move(name), args ? std::move(*args) : json::Value{}, "main", AppHandle(),
                std::make_unique<RecordingSlot>(m_answers));
  }
  std::shared_ptr<std::vector<Answer>> m_answers = std::make_shared<std::vector<Answer>>();
};

TEST_F(CallTest, MissingKeysNameTheKeyAndTheCommand) {
  auto call = make("set_setting", R"({"value": "1"})");
  // The key appears twice, once in backquotes and once at the end, where the word "key" comes
  // before its name: "key key" here, "key id" below.
  EXPECT_EQ(call.text("key").error(),
            "invalid args `key` for command `set_setting`: command set_setting missing required "
            "key key");
  EXPECT_EQ(*call.text("value"), "1");
  // The unary plus turns each lambda into a plain function pointer; without it the lambdas have
  // different types and cannot share one list. Each reader must report the absent key in the same
  // words, whatever type it reads.
  for (auto reader : {+[](const Call& c) { return c.u32("id").error(); },
                      +[](const Call& c) { return c.f32("id").error(); },
                      +[](const Call& c) { return c.text_list("id").error(); },
                      +[](const Call& c) { return c.value("id").error(); },
                      +[](const Call& c) { return c.boolean("id").error(); }}) {
    EXPECT_EQ(reader(call),
              "invalid args `id` for command `set_setting`: command set_setting missing required "
              "key id");
  }
}

TEST_F(CallTest, UnsignedArgumentsTakeOnlyWholeNumbersInRange) {
  // An empty `value` means that the reader must refuse the argument.
  struct Case {
    std::string_view args;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value and passes; one more fails. The spelling counts as well
  // as the value: 3.0 and 1e2 are whole numbers but are refused, because they are written with a
  // fraction or an exponent.
  const Case cases[] = {
      {R"({"id": 3})", 3},           {R"({"id": 0})", 0},    {R"({"id": 4294967295})", 4294967295u},
      {R"({"id": 4294967296})", {}}, {R"({"id": 1.5})", {}}, {R"({"id": -1})", {}},
      {R"({"id": 3.0})", {}},        {R"({"id": 1e2})", {}}, {R"({"id": "3"})", {}},
      {R"({"id": null})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto call = make("pad_state", c.args);
    auto id = call.u32("id");
    if (c.value) {
      ASSERT_TRUE(id) << id.error();
      EXPECT_EQ(*id, *c.value);
    } else {
      ASSERT_FALSE(id);
      EXPECT_TRUE(id.error().starts_with("invalid args `id` for command `pad_state`: "))
          << id.error();
      // Some reason must follow the prefix; its wording is left open.
      EXPECT_GT(id.error().size(),
                std::string_view("invalid args `id` for command `pad_state`: ").size());
    }
  }
}

TEST_F(CallTest, TypedReadersAcceptTheirTypeOnly) {
  auto call = make("mixed", R"({"low": 1, "high": 0.35, "name": "x", "none": null,
                                "keys": ["a", "b"], "bad_keys": ["a", 2], "flag": true,
                                "patch": {"lang": "it"}})");
  // A number written without a fraction is accepted as a float.
  EXPECT_EQ(*call.f32("low"), 1.0f);
  EXPECT_EQ(*call.f32("high"), 0.35f);
  EXPECT_FALSE(call.f32("name"));
  EXPECT_EQ(*call.text("name"), "x");
  EXPECT_FALSE(call.text("none"));  // null is not a text
  EXPECT_FALSE(call.text("low"));
  // The star unwraps the result, not the optional inside it: null and an absent key both read
  // successfully as "no text".
  EXPECT_EQ(*call.optional_text("none"), std::nullopt);
  EXPECT_EQ(*call.optional_text("absent"), std::nullopt);
  EXPECT_EQ(*call.optional_text("name"), "x");
  // Optional covers only null and absence; a number is still an error.
  EXPECT_FALSE(call.optional_text("low"));
  EXPECT_EQ(*call.text_list("keys"), (std::vector<std::string>{"a", "b"}));
  // One element of the wrong type fails the whole list; the good "a" before it is not returned.
  EXPECT_TRUE(call.text_list("bad_keys")
                  .error()
                  .starts_with("invalid args `bad_keys` for command `mixed`: "));
  EXPECT_FALSE(call.text_list("name"));
  EXPECT_TRUE(*call.boolean("flag"));
  EXPECT_FALSE(call.boolean("name"));
  auto patch = call.value("patch");
  ASSERT_TRUE(patch);
  EXPECT_EQ((*patch)->kind, json::Kind::Object);
  // A key that is present with null counts as given, unlike a missing key, which value() reports
  // as an error.
  auto none = call.value("none");
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)->kind, json::Kind::Null);
}

TEST_F(CallTest, ArgumentsThatAreNotAnObjectReadAsEmpty) {
  for (std::string_view args : {"null", "[1, 2]", "\"text\"", "7"}) {
    SCOPED_TRACE(args);
    auto call = make("get_state", args);
    EXPECT_EQ(call.args().kind, json::Kind::Object);
    EXPECT_TRUE(call.args().members.empty());
    // Reading goes on as with an object that lacks the key, so an optional argument is simply
    // empty.
    EXPECT_EQ(*call.optional_text("update"), std::nullopt);
  }
}

TEST(CommandMessage, NamesTheCommandAndKeepsItsArguments) {
  struct Case {
    std::string_view text;
    std::string error;  // "" when the message reads
    std::string name = {};
    json::Kind args = json::Kind::Null;
  };
  // When a key is repeated the last one wins: "a" then "b" gives "b", and {} then [1] gives an
  // array. Without "args" the kind is Null. The truncated text has 13 characters, so the parser
  // reports the end at column 14, one past the last.
  const Case cases[] = {
      {R"({"cmd":"get_state","args":{"a":1}})", "", "get_state", json::Kind::Object},
      {R"({"cmd":"play"})", "", "play", json::Kind::Null},
      {R"({"cmd":"a","cmd":"b","args":{},"args":[1]})", "", "b", json::Kind::Array},
      {R"({"cmd":7,"args":{}})", "invalid command message: it names no command"},
      {R"(["cmd","play"])", "invalid command message: it names no command"},
      {R"({"cmd":"play")",
       "invalid command message: EOF while parsing an object at line 1 column 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = read_command_message(c.text);
    if (!c.error.empty()) {
      EXPECT_EQ(message.error(), c.error);
      // A failed message has no name or arguments to compare.
      continue;
    }
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->name, c.name);
    EXPECT_EQ(message->args.kind, c.args);
  }
}

TEST_F(CallTest, FrameworkCommandsUseTheirCommandNameInErrors) {
  // Only the part after the bar, "listen", appears in the error text.
  auto call = make("plugin:event|listen", R"({"handler": 1})");
  EXPECT_EQ(call.text("event").error(),
            "invalid args `event` for command `listen`: command listen missing required key event");
}

// Each block ends the life of its call before the next begins, so the answers are recorded in
// block order and can be checked by index.
TEST_F(CallTest, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  {
    auto call = make("get_state", "{}");
    call.resolve(R"({"version":"0.1.1"})");
    // The call is already resolved, so this must leave no entry.
    call.reject("too late");
    EXPECT_TRUE(call.is_answered());
  }
  {
    auto call = make("play", "{}");
    // A failure passed to answer() becomes a rejection with the failure's text as payload.
    call.answer(fail("The game is already running"));
  }
  { auto dropped = make("find_nups", "{}"); }
  {
    // A call moved to another owner answers from there only.
    auto call = make("system_info", "{}");
    Call task = std::move(call);
    // The moved-from call counts as answered, which keeps its destructor from sending a rejection
    // of its own.
    EXPECT_TRUE(call.is_answered());
    EXPECT_FALSE(task.is_answered());
    task.answer(std::string("{}"));
  }
  // One answer from each of the four blocks. A late reject or a rejection from the moved-from call
  // would make it more.
  ASSERT_EQ(m_answers->size(), 4u);
  EXPECT_TRUE((*m_answers)[0].ok);
  EXPECT_EQ((*m_answers)[0].payload, R"({"version":"0.1.1"})");
  EXPECT_FALSE((*m_answers)[1].ok);
  EXPECT_EQ((*m_answers)[1].payload, "The game is already running");
  EXPECT_FALSE((*m_answers)[2].ok);
  EXPECT_EQ((*m_answers)[2].payload, "Command find_nups ended without an answer");
  EXPECT_TRUE((*m_answers)[3].ok);
  EXPECT_EQ((*m_answers)[3].payload, "{}");
}

}  // namespace
}  // namespace lrk::window
