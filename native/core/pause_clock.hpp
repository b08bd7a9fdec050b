#pragma once

// The time a pause is measured on. The application waits on the steady clock; a test gives one
// it moves by hand, so a pause's length is checked exactly instead of racing the machine's load.

#include <chrono>
#include <memory>

#include "core/cancellation.hpp"

namespace qb {

class PauseClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~PauseClock() = default;
  virtual time_point now() const = 0;
  // Blocks until `length` has passed on this clock or the token is cancelled. True when cancelled.
  virtual bool pause(const CancellationToken& token, std::chrono::milliseconds length) = 0;
};

// The steady clock, shared by every user.
std::shared_ptr<PauseClock> steady_pause_clock();

}  // namespace qb
