/*
 * Checks the sender and receiver pair from make_channel: messages arrive in order and can still be
 * drained after the sender is gone, timed receives time out while a sender lives, and dropping the
 * sender wakes a waiting receiver. Sending fails once the receiver is gone, and a moved-from end
 * acts as closed.
 */
#include "audio/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using vernel::audio::make_channel;
using vernel::audio::RecvStatus;

TEST(Channel, QueuedMessagesArriveInOrderEvenAfterTheSenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  { auto gone = std::move(tx); }
  // Messages queued before the sender was dropped still arrive first; Disconnected only follows
  // once the queue is empty.
  auto a = rx.recv_timeout(10ms);
  auto b = rx.recv();
  auto c = rx.recv_timeout(10ms);
  ASSERT_EQ(a.status, RecvStatus::Value);
  EXPECT_EQ(*a.value, 1);
  ASSERT_EQ(b.status, RecvStatus::Value);
  EXPECT_EQ(*b.value, 2);
  EXPECT_EQ(c.status, RecvStatus::Disconnected);
}

TEST(Channel, TimedReceiveTimesOutWhileTheSenderLives) {
  auto [tx, rx] = make_channel<int>();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_timeout(50ms).status, RecvStatus::TimedOut);
  // The receive must wait out the whole timeout before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
}

TEST(Channel, DroppingTheSenderWakesAWaitingReceiverAtOnce) {
  auto [tx, rx] = make_channel<int>();
  std::thread t([s = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    // Moving into a local that ends here drops the sender while the receiver is waiting.
    auto gone = std::move(s);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_timeout(5s).status, RecvStatus::Disconnected);
  // Far below the 5 s timeout, so the drop itself woke the receiver.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  t.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, MovedFromEndsCountAsClosed) {
  auto [tx, rx] = make_channel<int>();
  auto tx2 = std::move(tx);
  // The moved-from sender reports failure instead of reaching the receiver.
  EXPECT_FALSE(tx.send(1));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(tx2.send(2));
  EXPECT_EQ(*rx.recv().value, 2);
}
