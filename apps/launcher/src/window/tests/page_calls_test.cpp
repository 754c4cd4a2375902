// The toolkit-free half of the bridge: the event subscriptions a page may hold, and the order of
// the main thread's queue between events, answers and other tasks.
#include "page_calls.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lrk/window/permissions.hpp"
#include "main_queue.hpp"

namespace lrk::window::detail {
namespace {

struct Answer {
  bool ok = false;
  std::string payload;
};

class KeptAnswer final : public ReplySlot {
 public:
  explicit KeptAnswer(Answer& answer) : m_answer(answer) {}
  void send(bool ok, std::string payload) override { m_answer = {ok, std::move(payload)}; }

 private:
  Answer& m_answer;
};

// A page with no window behind it: only the subscriptions are real.
class Page final : public PageCalls {
 public:
  Answer call(std::string_view cmd, std::string_view args) {
    Answer answer;
    run_page_message(fmt::format(R"({{"cmd": "{}", "args": {}}})", cmd, args),
                     std::make_unique<KeptAnswer>(answer));
    return answer;
  }
  Answer listen(std::string_view event, std::uint32_t handler) {
    return call("plugin:event|listen", fmt::format(R"({{"event": "{}", "handler": {}}})", event,
                                                   handler));
  }
  Answer unlisten(std::string_view event, std::uint32_t handler) {
    return call("plugin:event|unlisten", fmt::format(R"({{"event": "{}", "handler": {}}})",
                                                     event, handler));
  }

 protected:
  AppHandle page_app() const override { return {}; }
  const PermissionTables& page_permissions() const override { return m_tables; }
  const Dispatcher& page_dispatcher() const override { return m_dispatcher; }
  bool window_exists() const override { return false; }
  void minimize_window() override {}
  void maximize_or_restore() override {}
  void close_window() override {}
  void start_dragging() override {}
  bool window_maximized() const override { return false; }
  bool window_focused() const override { return false; }
  void open_dialog(Call& call) override { call.reject("no dialog"); }
  bool may_maximize() const override { return false; }

 private:
  PermissionTables m_tables = main_permission_tables();
  Dispatcher m_dispatcher;
};

TEST(PageSubscriptions, APageHoldsUpTo1024AndOnlyRealEndsMakeRoom) {
  Page page;
  for (std::uint32_t handler = 1; handler <= 1023; ++handler) {
    ASSERT_TRUE(page.listen(handler % 2 == 0 ? "even" : "odd", handler).ok) << handler;
  }
  // A handler listened to again takes no second place.
  EXPECT_EQ(page.listen("odd", 1).payload, "1");
  // Ends of subscriptions that do not exist free nothing.
  EXPECT_EQ(page.unlisten("odd", 2).payload, "null");
  EXPECT_EQ(page.unlisten("never", 1).payload, "null");
  EXPECT_EQ(page.unlisten("even", 5000).payload, "null");

  EXPECT_EQ(page.listen("odd", 1024).payload, "1024");
  const Answer refused = page.listen("odd", 1025);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.payload, "This page already holds 1024 event subscriptions");
  // A real end makes room for one more, and a new page starts empty.
  EXPECT_TRUE(page.unlisten("even", 2).ok);
  EXPECT_TRUE(page.listen("odd", 1025).ok);
  EXPECT_FALSE(page.listen("odd", 1026).ok);
  page.forget_page();
  EXPECT_TRUE(page.listen("odd", 1026).ok);
}

class RecordingHost final : public Host {
 public:
  explicit RecordingHost(std::vector<std::string>& seen) : m_seen(seen) {}
  void deliver_events(const std::vector<PostedEvent>&) override {}
  void request_exit(int) override {}
  void finish_reply(std::uint64_t id, bool, const std::string&) override {
    m_seen.push_back(fmt::format("answer {}", id));
  }

 private:
  std::vector<std::string>& m_seen;
};

TEST(MainQueueOrder, EventsAnswersAndTasksRunInTheOrderPosted) {
  std::vector<std::string> seen;
  std::vector<std::size_t> deliveries;
  RecordingHost host(seen);
  auto shared = std::make_shared<AppShared>();
  shared->host = &host;
  const auto deliver = [&](std::vector<PostedEvent> events) {
    deliveries.push_back(events.size());
    for (const auto& event : events) seen.push_back(event.name + " " + event.payload_json);
  };
  const auto event = [&](std::string_view payload) {
    EXPECT_TRUE(shared->queue->post_event({"e", std::string(payload)}, deliver));
  };

  event("1");
  event("2");
  QueuedReply(shared, 7).send(true, "null");
  event("3");
  EXPECT_TRUE(shared->queue->post([&] { seen.push_back("task"); }));
  event("4");
  // A flood after them still comes after them, in slices no bigger than a batch.
  const std::size_t flood = 2 * MainQueue::max_batch + 3;
  for (std::size_t i = 0; i < flood; ++i) event(fmt::format("f{}", i));
  QueuedReply(shared, 8).send(false, "late");

  // Turns are driven here; the budget of a turn may leave work for the next one.
  for (int turn = 0; turn < 1000 && (seen.empty() || seen.back() != "answer 8"); ++turn) {
    shared->queue->run_pending();
  }
  std::vector<std::string> expected = {"e 1", "e 2", "answer 7", "e 3", "task", "e 4"};
  for (std::size_t i = 0; i < flood; ++i) expected.push_back(fmt::format("e f{}", i));
  expected.push_back("answer 8");
  EXPECT_EQ(seen, expected);
  ASSERT_GE(deliveries.size(), 4u);
  EXPECT_EQ(deliveries[0], 2u) << "events posted together travel together";
  for (const auto size : deliveries) EXPECT_LE(size, MainQueue::max_batch);
  shared->queue->close();
}

}  // namespace
}  // namespace lrk::window::detail
