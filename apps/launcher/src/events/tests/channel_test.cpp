// The channel between worker threads and their requesters.
#include "lrk/events/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace lrk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Exercises sender and receiver pairs from make_channel: delivery order, timeouts, and what each
// end sees once the other is gone. The cases move a half into a short-lived local, so that its
// destructor runs at a known point. Deadlines of now work as polls, while those of 10 or 30
// seconds lie so far off that a disconnect cannot pass for a timeout.
TEST(Channel, DeliversInSendingOrderThenTimesOut) {
  auto [sender, receiver] = make_channel<int>();
  ASSERT_TRUE(sender.send(1).has_value());
  ASSERT_TRUE(sender.send(2).has_value());
  EXPECT_EQ(receiver.recv_until(Clock::now()), 1);
  EXPECT_EQ(receiver.recv_until(Clock::now()), 2);
  auto start = Clock::now();
  EXPECT_EQ(receiver.recv_until(start + 20ms), std::unexpected(RecvError::Timeout));
  EXPECT_GE(Clock::now() - start, 20ms);
}

TEST(Channel, DisconnectsWhenTheLastCopyOfTheSenderIsGone) {
  auto [sender, receiver] = make_channel<int>();
  std::optional<Sender<int>> copy(sender);
  { Sender<int> moved = std::move(sender); }
  // The copy still keeps the channel open, so an empty queue is a timeout here and not a
  // disconnect.
  EXPECT_EQ(receiver.recv_until(Clock::now()), std::unexpected(RecvError::Timeout));
  ASSERT_TRUE(copy->send(7).has_value());
  copy.reset();
  // What was queued before the last sender left still arrives first.
  EXPECT_EQ(receiver.recv_until(Clock::now()), 7);
  EXPECT_EQ(receiver.recv_until(Clock::now() + 10s), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, WakesAWaitingReceiverWhenTheLastSenderLeaves) {
  auto [sender, receiver] = make_channel<int>();
  std::thread leaver([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    Sender<int> gone = std::move(s);
  });
  auto start = Clock::now();
  EXPECT_EQ(receiver.recv_until(start + 30s), std::unexpected(RecvError::Disconnected));
  // Far below the 30 s deadline, so the sender's leaving at about 20 ms must have ended the wait.
  EXPECT_LT(Clock::now() - start, 10s);
  leaver.join();
}

TEST(Channel, GivesTheValueBackWhenNobodyReceives) {
  auto [sender, receiver] = make_channel<std::string>();
  { auto gone = std::move(receiver); }
  auto failed = sender.send("kept");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "kept");
  EXPECT_FALSE(Sender<std::string>().send("nowhere").has_value());
}

TEST(Channel, DroppingTheReceiverDisconnectsRepliesStillQueued) {
  auto [requests, request_receiver] = make_channel<Sender<int>>();
  auto [reply, reply_receiver] = make_channel<int>();
  // The queued request now owns the only sender of the reply channel, so the requester sees a
  // disconnect only if dropping the request receiver destroys what is still queued.
  ASSERT_TRUE(requests.send(std::move(reply)).has_value());
  { auto gone = std::move(request_receiver); }
  EXPECT_EQ(reply_receiver.recv_until(Clock::now() + 10s),
            std::unexpected(RecvError::Disconnected));
}

}  // namespace
}  // namespace lrk
