/*
 * Checks the bound on objects held, the order of results, the handling of failures and
 * cancellation, each with a fetcher written for that case. Since the fetches run on real threads,
 * the tests wait for counters to reach a value where the order matters, and those waits have an
 * upper limit so that a fault ends in a failed check and not in a hang.
 */
#include "sync/object_fetches.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include <condition_variable>
#include <mutex>

namespace qb::sync {
namespace {

using namespace std::chrono_literals;

std::vector<LibraryPreviewItem> items(int count) {
  std::vector<LibraryPreviewItem> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)].id = "object-" + std::to_string(i);
  return out;
}

catalog::FetchedObject object_of(const LibraryPreviewItem& item) {
  catalog::FetchedObject object;
  object.object_id = item.id;
  return object;
}

// Takes every result; the ids fetched, failed and ended abnormally, in the order taken.
std::vector<std::string> take_all(ObjectFetches& fetches, const CancellationToken& run = {}) {
  std::vector<std::string> taken;
  for (;;) {
    auto next = fetches.next(run);
    if (std::holds_alternative<AllFetchesTaken>(next)) return taken;
    if (std::holds_alternative<RunCancelled>(next)) {
      taken.push_back("cancelled");
      return taken;
    }
    const FetchOutcome& outcome = std::get<FetchOutcome>(next);
    switch (outcome.kind) {
      case FetchOutcome::Kind::fetched:
        taken.push_back(outcome.object->object_id);
        break;
      case FetchOutcome::Kind::failed:
        taken.push_back("failed: " + outcome.error);
        break;
      case FetchOutcome::Kind::ended_abnormally:
        taken.push_back("abnormal: " + outcome.error);
        break;
    }
  }
}

TEST(ObjectFetches, HoldsAtMostSixObjectsBesideTheOneBeingWrittenHoweverSlowTheWrites) {
  std::atomic<int> held{0};
  std::atomic<int> most_held{0};
  ObjectFetches fetches(items(40), [&](const LibraryPreviewItem& item, const CancellationToken&) {
    const int now = ++held;
    int seen = most_held.load();
    // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends once
    // another thread has stored a value at least as high.
    while (now > seen && !most_held.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(1ms);
    return Result<catalog::FetchedObject>(object_of(item));
  });
  int taken = 0;
  for (;;) {
    auto next = fetches.next({});
    if (std::holds_alternative<AllFetchesTaken>(next)) break;
    ASSERT_TRUE(std::holds_alternative<FetchOutcome>(next));
    std::this_thread::sleep_for(2ms);  // a slow write: finished fetches must wait, not pile up
    // Lowered only after the write, although next() has already given the slot back. That is why
    // seven can be held at once: six in slots and the one being written.
    --held;
    ++taken;
  }
  EXPECT_EQ(taken, 40);
  // Six fetched or waiting, and the one being written.
  EXPECT_LE(most_held.load(), 7);
  EXPECT_GE(most_held.load(), 6);
}

TEST(ObjectFetches, ResultsComeInTheOrderTheFetchesFinish) {
  // object-2 finishes first; each other one finishes only after the one before it was taken, so
  // the finishing order is fixed however loaded the machine is.
  std::atomic<int> taken{0};
  ObjectFetches fetches(items(3), [&](const LibraryPreviewItem& item, const CancellationToken&) {
    // object-2 waits for nothing, object-1 for one result taken and object-0 for two, which gives
    // the reverse of the listing order. The wait ends after 2000 rounds of 5 ms, about 10 seconds.
    const int must_be_taken = item.id == "object-0" ? 2 : item.id == "object-1" ? 1 : 0;
    for (int i = 0; i < 2000 && taken.load() < must_be_taken; ++i) std::this_thread::sleep_for(5ms);
    return Result<catalog::FetchedObject>(object_of(item));
  });
  std::vector<std::string> order;
  for (;;) {
    auto next = fetches.next({});
    if (std::holds_alternative<AllFetchesTaken>(next)) break;
    ASSERT_TRUE(std::holds_alternative<FetchOutcome>(next));
    order.push_back(std::get<FetchOutcome>(next).object->object_id);
    ++taken;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"object-2", "object-1", "object-0"}));
}

TEST(ObjectFetches, FailuresAndAbnormalEndsAreResultsLikeAnyOther) {
  // With a single slot the next fetch starts only after the previous result was taken, so the
  // results come in item order and can be compared as a list.
  ObjectFetches fetches(
      items(3),
      [](const LibraryPreviewItem& item, const CancellationToken&) -> Result<catalog::FetchedObject> {
        if (item.id == "object-1") return fail("object-1: downloadables fetch: connection refused");
        if (item.id == "object-2") throw std::runtime_error("boom");
        return object_of(item);
      },
      1);
  EXPECT_EQ(take_all(fetches), (std::vector<std::string>{"object-0",
                                                         "failed: object-1: downloadables fetch: "
                                                         "connection refused",
                                                         "abnormal: boom"}));
  // Without items no worker is started, and the first next() reports the end at once.
  ObjectFetches none(
      {}, [](const LibraryPreviewItem&, const CancellationToken&) -> Result<catalog::FetchedObject> {
        return fail("never called");
      });
  EXPECT_TRUE(take_all(none).empty());
}

TEST(ObjectFetches, CancellingTheRunEndsTheWaitAndDroppingStopsTheFetches) {
  CancellationSource run;
  std::atomic<int> started{0};
  std::atomic<int> aborted{0};
  // Held by pointer so that the test can drop the set itself and check the counters afterwards.
  auto fetches = std::make_unique<ObjectFetches>(
      items(20),
      [&](const LibraryPreviewItem&, const CancellationToken& abort) -> Result<catalog::FetchedObject> {
        ++started;
        // A request that never answers until it is abandoned.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // Returns as soon as `abort` is cancelled, or after 10 seconds if it never is.
        never.wait_for(lock, abort, 10s, [] { return false; });
        ++aborted;
        return fail("cancelled");
      });
  // Cancel once all six slots are busy: a fixed delay lost that race on a loaded machine.
  std::thread canceller([&] {
    for (int i = 0; i < 1000 && started.load() < 6; ++i) std::this_thread::sleep_for(5ms);
    run.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // No fetch can finish before the abort, so next() has only the cancellation to report and the
  // coin plays no part.
  EXPECT_EQ(take_all(*fetches, run.get_token()), std::vector<std::string>{"cancelled"});
  canceller.join();
  // The destructor requests the abort and joins the workers, so both counters are final after this
  // line.
  fetches.reset();
  // Two seconds is far below the fetcher's own 10-second limit, so passing means the abort ended
  // the waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // No result was ever taken, so no slot came back and the other 14 of the 20 items were not
  // started.
  EXPECT_EQ(started.load(), 6);
  EXPECT_EQ(aborted.load(), 6);
}

}  // namespace
}  // namespace qb::sync
