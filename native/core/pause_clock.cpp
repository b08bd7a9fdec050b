/*
 * Implements the pause clock on std::chrono::steady_clock, leaving the wait to
 * wait_for_cancellation.
 */
#include "core/pause_clock.hpp"

namespace qb {
namespace {

class SteadyPauseClock final : public PauseClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  bool pause(const CancellationToken& token, std::chrono::milliseconds length) override {
    return wait_for_cancellation(token, length);
  }
};

}  // namespace

std::shared_ptr<PauseClock> steady_pause_clock() {
  // Built once, on the first call, even when several threads race for it.
  static const auto clock = std::make_shared<SteadyPauseClock>();
  return clock;
}

}  // namespace qb
