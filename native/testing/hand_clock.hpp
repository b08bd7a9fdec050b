#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "core/pause_clock.hpp"

namespace qb::testing {

// A clock that stands still until the test moves it. A pause on it ends when the clock has been
// moved past the pause's end, or at its cancellation; the test waits for pauses to begin rather
// than sleeping until they probably have.
class HandClock final : public PauseClock {
 public:
  time_point now() const override;
  bool pause(const CancellationToken& token, std::chrono::milliseconds length) override;

  // Moves the clock on, ending every pause whose end it reaches.
  void advance(std::chrono::milliseconds by);
  // Blocks until `count` pauses have begun since the clock was made.
  void wait_for_pauses(std::size_t count);
  std::size_t pauses_begun() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  time_point now_{};
  std::size_t pauses_begun_ = 0;
};

}  // namespace qb::testing
