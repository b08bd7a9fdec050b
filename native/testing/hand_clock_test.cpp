#include "testing/hand_clock.hpp"

#include <gtest/gtest.h>

#include <future>

namespace qb::testing {
namespace {

using std::chrono::milliseconds;

TEST(HandClock, APauseEndsWhenTheClockReachesItsEndOrAtItsCancellation) {
  struct Case {
    const char* name;
    bool cancel;
    bool cancelled;
  };
  for (const Case& c : {Case{"moved past its end", false, false}, Case{"cancelled", true, true}}) {
    SCOPED_TRACE(c.name);
    HandClock clock;
    CancellationSource source;
    auto paused =
        std::async(std::launch::async, [&] { return clock.pause(source.get_token(), milliseconds(300)); });
    clock.wait_for_pauses(1);
    if (c.cancel) {
      source.request_stop();
    } else {
      clock.advance(milliseconds(200));
      clock.advance(milliseconds(100));
    }
    EXPECT_EQ(paused.get(), c.cancelled);
    EXPECT_EQ(clock.now() - PauseClock::time_point{}, c.cancel ? milliseconds(0) : milliseconds(300));
  }
}

TEST(HandClock, AnEmptyPauseEndsAtOnce) {
  HandClock clock;
  CancellationSource source;
  EXPECT_FALSE(clock.pause(source.get_token(), milliseconds(0)));
  EXPECT_EQ(clock.pauses_begun(), 1u);
}

}  // namespace
}  // namespace qb::testing
