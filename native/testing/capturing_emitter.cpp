/*
 * Appends events to a list under one mutex and wakes the waiters after each, so a test can block
 * until enough have come.
 */
#include "testing/capturing_emitter.hpp"

#include <chrono>

namespace qb::testing {

void CapturingEmitter::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  arrived_.notify_all();
}

std::vector<std::pair<std::string, std::string>> CapturingEmitter::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The count is tested before sleeping, so earlier events satisfy it too.
  arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
  return events_;
}

std::vector<std::pair<std::string, std::string>> CapturingEmitter::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace qb::testing
