/*
 * Carries messages from many senders to one receiver through a queue under one mutex. The shared
 * state counts live senders and records whether the receiver remains, so each side learns when the
 * other is gone. The helpers at the top join and count the row sets that batches carry.
 */
#include "catalog/changes/change_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qb::catalog {

void merge_changed_rows(ChangedRows& into, ChangedRows&& from) {
  for (auto& [table, rowids] : from) {
    auto it = into.find(table);
    if (it == into.end()) {
      into.emplace(table, std::move(rowids));
    } else if (it->second.size() < rowids.size()) {
      // Merging the smaller set into the larger keeps a big window cheap to extend.
      rowids.merge(it->second);
      // With {1, 2} stored and {2, 3, 4} arriving, the merge moves 1 across and leaves the
      // duplicate 2 behind; this assignment discards it and stores {1, 2, 3, 4}.
      it->second = std::move(rowids);
    } else {
      it->second.merge(rowids);
    }
  }
  from.clear();
}

std::size_t count_changed_rows(const ChangedRows& rows) {
  std::size_t count = 0;
  for (const auto& [table, rowids] : rows) count += rowids.size();
  return count;
}

namespace detail {

struct ChangeChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<ReactiveMessage> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

std::pair<ChangeSender, ChangeReceiver> make_change_channel() {
  auto state = std::make_shared<detail::ChangeChannelState>();
  return {ChangeSender(state), ChangeReceiver(state)};
}

ChangeSender::ChangeSender(std::shared_ptr<detail::ChangeChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

ChangeSender::ChangeSender(const ChangeSender& other) : state_(other.state_) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

ChangeSender& ChangeSender::operator=(const ChangeSender& other) {
  if (this != &other) {
    // The copy raises the count before the old state is released, so assigning between two senders
    // of one channel never brings the count to zero.
    ChangeSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The moved-from sender gives up its state, so the count stays as it was.
ChangeSender::ChangeSender(ChangeSender&& other) noexcept : state_(std::move(other.state_)) {}

ChangeSender& ChangeSender::operator=(ChangeSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChangeSender::~ChangeSender() { release(); }

void ChangeSender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // Without this, a receiver waiting on an empty queue would never notice that the last sender had
  // left.
  state_->ready.notify_all();
  state_.reset();
}

bool ChangeSender::send(ReactiveMessage message) const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    // Checked under the same lock as the push, so no message can enter the queue after the
    // receiver has cleared it.
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(message));
  }
  state_->ready.notify_one();
  return true;
}

ChangeReceiver& ChangeReceiver::operator=(ChangeReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChangeReceiver::~ChangeReceiver() { release(); }

void ChangeReceiver::release() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::optional<ReactiveMessage> ChangeReceiver::receive() {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  // An empty queue here means no senders are left; messages queued before the last one went are
  // still delivered first.
  if (state_->queue.empty()) return std::nullopt;
  ReactiveMessage message = std::move(state_->queue.front());
  state_->queue.pop_front();
  return message;
}

ChangeReceiver::Received ChangeReceiver::receive_until(std::chrono::steady_clock::time_point deadline) {
  if (!state_) return {WaitOutcome::closed, std::nullopt};
  std::unique_lock lock(state_->mutex);
  const bool woke = state_->ready.wait_until(lock, deadline,
                                             [&] { return !state_->queue.empty() || state_->senders == 0; });
  // The queue is looked at before the outcome of the wait, so a message already there is delivered
  // even when the deadline has passed.
  if (!state_->queue.empty()) {
    ReactiveMessage message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return {WaitOutcome::message, std::move(message)};
  }
  // With the queue empty, a true result can only mean that no senders are left; false means the
  // deadline came first.
  return {woke ? WaitOutcome::closed : WaitOutcome::timed_out, std::nullopt};
}

}  // namespace qb::catalog
