/*
 * Queues records under a mutex and asks for one wake per batch.
 */
#include "shell/webview/outbox.hpp"

namespace qb::shell::webview {

void Outbox::push(OutgoingRecord record) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(record));
    // Later pushes find the flag set and stay silent until drain clears it.
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  // Called outside the lock, so a wake may itself use the outbox.
  if (wake) wake_();
}

std::vector<OutgoingRecord> Outbox::drain(std::uint64_t page) {
  std::deque<OutgoingRecord> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
    wake_pending_ = false;
  }
  std::vector<OutgoingRecord> out;
  out.reserve(taken.size());
  for (auto& r : taken) {
    if (r.page == kAnyPage || r.page == page) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qb::shell::webview
