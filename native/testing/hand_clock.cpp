#include "testing/hand_clock.hpp"

namespace qb::testing {

PauseClock::time_point HandClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool HandClock::pause(const CancellationToken& token, std::chrono::milliseconds length) {
  std::unique_lock lock(mutex_);
  const time_point end = now_ + length;
  ++pauses_begun_;
  changed_.notify_all();
  // The token-aware wait wakes at the cancellation as well as at a move of the clock.
  changed_.wait(lock, token, [&] { return now_ >= end; });
  return token.stop_requested();
}

void HandClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
  changed_.notify_all();
}

void HandClock::wait_for_pauses(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pauses_begun_ >= count; });
}

std::size_t HandClock::pauses_begun() const {
  std::lock_guard lock(mutex_);
  return pauses_begun_;
}

}  // namespace qb::testing
