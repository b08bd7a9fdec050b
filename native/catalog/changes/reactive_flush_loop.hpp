#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/invalidation_targets.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"

namespace qb::catalog {

// How long the forwarder gathers after the first batch of a window before it announces.
inline constexpr std::chrono::milliseconds kInvalidationWindow{50};

// The changes the forwarder gathers between two announcements. Its deadline is set by the first
// batch and never moves, so a window lasts at most its length however busy the writers are.
class GatheringWindow {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GatheringWindow(std::chrono::milliseconds length = kInvalidationWindow) : length_(length) {}

  void add(ChangeBatch batch, Clock::time_point now);
  // None while nothing is gathered.
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Hands over what was gathered and starts over.
  ChangeWindow take();

 private:
  std::chrono::milliseconds length_;
  ChangeWindow changes_;
  std::optional<Clock::time_point> deadline_;
};

// The change forwarder: gathers batches for one window, announces them (at the deadline, on a
// flush, or at a shutdown) and returns after a shutdown or once every sender is gone.
void reactive_flush_loop(ChangeReceiver& receiver, EventEmitter& emitter,
                         std::chrono::milliseconds window_length = kInvalidationWindow);

// Runs the forwarder on the runtime's blocking pool for the rest of the process.
void spawn_reactive_flush_loop(ChangeReceiver receiver, std::shared_ptr<EventEmitter> emitter,
                               Runtime& runtime);

}  // namespace qb::catalog
