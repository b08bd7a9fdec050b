/*
 * Runs pauses on a clock moved by hand and checks what ends them: the clock reaching their end, a
 * cancellation, or having no length.
 */
#include "testing/hand_clock.hpp"

#include <gtest/gtest.h>

#include <future>

namespace qb::testing {
namespace {

using std::chrono::milliseconds;

// A pause of 300 ms on another thread, once it has begun; its answer is whether it was cancelled.
std::future<bool> begun_pause(HandClock& clock, const CancellationToken& token) {
  const std::size_t before = clock.pauses_begun();
  auto paused =
      std::async(std::launch::async, [&clock, token] { return clock.pause(token, milliseconds(300)); });
  // Without this wait the clock could move first: a pause begun at 200 would end at 500, which a
  // clock stopping at 300 never reaches, and `get()` would block.
  clock.wait_for_pauses(before + 1);
  return paused;
}

TEST(HandClock, APauseEndsOnceTheClockReachesItsEnd) {
  HandClock clock;
  CancellationSource source;
  auto paused = begun_pause(clock, source.get_token());
  // The pause ends at 300, so it still waits at 200; the second move reaches its end exactly.
  clock.advance(milliseconds(200));
  clock.advance(milliseconds(100));
  EXPECT_FALSE(paused.get());
  EXPECT_EQ(clock.now() - PauseClock::time_point{}, milliseconds(300));
}

TEST(HandClock, APauseEndsAtItsCancellationWithTheClockStill) {
  HandClock clock;
  CancellationSource source;
  auto paused = begun_pause(clock, source.get_token());
  source.request_stop();
  EXPECT_TRUE(paused.get());
  EXPECT_EQ(clock.now(), PauseClock::time_point{});
}

TEST(HandClock, AnEmptyPauseEndsAtOnce) {
  HandClock clock;
  CancellationSource source;
  // Runs on the test's own thread, as its end is already now.
  EXPECT_FALSE(clock.pause(source.get_token(), milliseconds(0)));
  EXPECT_EQ(clock.pauses_begun(), 1u);
}

}  // namespace
}  // namespace qb::testing
