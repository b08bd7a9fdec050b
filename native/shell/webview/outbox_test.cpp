#include "shell/webview/outbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qb::shell::webview {
namespace {

TEST(Outbox, WakesOncePerBatchAndKeepsOrder) {
  int wakes = 0;
  Outbox outbox([&] { ++wakes; });
  outbox.push({1, "channel", "1"});
  outbox.push({1, "channel", "2"});
  outbox.push({1, "reply", "3"});
  EXPECT_EQ(wakes, 1);  // one drain serves every record queued before it runs
  auto records = outbox.drain(1);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].body, "1");
  EXPECT_EQ(records[2].head, "reply");
  outbox.push({1, "reply", "4"});
  EXPECT_EQ(wakes, 2);  // drained, so the next record wakes again
}

TEST(Outbox, DropsAnswersForAnEarlierPageButKeepsEvents) {
  Outbox outbox([] {});
  outbox.push({1, "reply", "old"});  // the call came from the page before a reload
  outbox.push({kAnyPage, "event", "e"});
  outbox.push({2, "reply", "new"});
  auto records = outbox.drain(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].body, "e");
  EXPECT_EQ(records[1].body, "new");
}

TEST(Outbox, KeepsEachThreadsOrderUnderConcurrentPushes) {
  std::atomic<int> wakes = 0;
  Outbox outbox([&] { ++wakes; });
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) outbox.push({1, std::to_string(t), std::to_string(i)});
    });
  }
  std::vector<OutgoingRecord> all;
  while (all.size() < std::size_t{kThreads} * kPerThread) {
    auto batch = outbox.drain(1);
    all.insert(all.end(), batch.begin(), batch.end());
  }
  for (auto& t : threads) t.join();
  // A channel's messages come from one thread: their order must survive the queue.
  std::vector<int> last(kThreads, -1);
  for (const auto& r : all) {
    const auto t = static_cast<std::size_t>(std::stoi(r.head));
    const int i = std::stoi(r.body);
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

}  // namespace
}  // namespace qb::shell::webview
