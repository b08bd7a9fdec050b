/*
 * Exercises the shared cancel state, the blocking wait and the cancel callback with a real thread
 * and short timeouts.
 */
#include "core/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qb {
namespace {

TEST(Cancellation, CopiesShareOneStickyState) {
  CancellationSource source;
  CancellationToken a = source.get_token();
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is under test
  CancellationToken b = a;
  EXPECT_FALSE(b.stop_requested());
  source.request_stop();
  // A second request changes nothing: the state stays cancelled.
  source.request_stop();
  EXPECT_TRUE(a.stop_requested());
  EXPECT_TRUE(b.stop_requested());
}

TEST(Cancellation, WaitEndsWhenAnotherThreadCancels) {
  CancellationSource source;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  // A timeout far beyond the test's patience: only the cancel can end this wait.
  EXPECT_TRUE(wait_for_cancellation(source.get_token(), std::chrono::hours(1)));
  // The thread uses `source` by reference, so it must end before `source` goes out of scope.
  canceller.join();
}

TEST(Cancellation, WaitTimesOutWhenNothingCancels) {
  CancellationSource source;
  EXPECT_FALSE(wait_for_cancellation(source.get_token(), std::chrono::milliseconds(5)));
  source.request_stop();
  // With a zero timeout the token's state alone decides, so a cancelled token still gives true.
  EXPECT_TRUE(wait_for_cancellation(source.get_token(), std::chrono::milliseconds(0)));
}

TEST(Cancellation, CallbackRunsOnCancelAndAtOnceForACancelledToken) {
  CancellationSource source;
  std::atomic<int> calls{0};
  {
    OnCancel on_cancel(source.get_token(), [&] { calls.fetch_add(1); });
    EXPECT_EQ(calls.load(), 0);
    source.request_stop();
    // `request_stop` runs the callback on this thread before it returns, so the count is already
    // 1.
    EXPECT_EQ(calls.load(), 1);
  }
  // The token is already cancelled, so the constructor itself runs this callback: 1 becomes 2.
  OnCancel late(source.get_token(), [&] { calls.fetch_add(1); });
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace qb
