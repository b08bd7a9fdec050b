/*
 * Runs the object fetches on a few worker threads and hands their results to the refresh one at a
 * time. One mutex guards the item index, the free slots, the finished results and the count still
 * to be taken, and one condition variable wakes both the workers and next(). A worker takes a slot
 * before it fetches, and next() gives it back when the result is taken.
 */
#include "sync/object_fetches.hpp"

#include <algorithm>
#include <exception>
#include <stop_token>

#include "core/signal_stack.hpp"

namespace qb::sync {

ObjectFetches::ObjectFetches(std::vector<LibraryPreviewItem> items, ObjectFetcher fetch,
                             std::size_t in_flight)
    : fetch_(std::move(fetch)),
      items_(std::move(items)),
      free_slots_(std::max<std::size_t>(in_flight, 1)),
      untaken_(items_.size()) {
  const std::size_t workers = std::min(free_slots_, items_.size());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i)
    workers_.emplace_back([this] {
      const AlternateSignalStack signal_stack;  // an overflow here is still reported
      work();
    });
}

ObjectFetches::~ObjectFetches() {
  {
    // Under the lock, so that a worker which has just tested its condition cannot fall asleep and
    // miss the stop.
    std::lock_guard lock(mutex_);
    abort_.request_stop();
  }
  changed_.notify_all();
  workers_.clear();  // joins; each fetch gives up its requests when it sees the abort
}

void ObjectFetches::work() {
  const CancellationToken abort = abort_.get_token();
  for (;;) {
    LibraryPreviewItem item;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock,
                    [&] { return abort.stop_requested() || next_item_ == items_.size() || free_slots_ > 0; });
      if (abort.stop_requested() || next_item_ == items_.size()) return;
      --free_slots_;
      item = std::move(items_[next_item_++]);
    }
    FetchOutcome outcome;
    // An exception leaving a thread's function would end the process, so it becomes a result
    // instead.
    try {
      auto fetched = fetch_(item, abort);
      if (fetched) {
        outcome.kind = FetchOutcome::Kind::fetched;
        outcome.object = std::move(*fetched);
      } else {
        outcome.kind = FetchOutcome::Kind::failed;
        outcome.error = std::move(fetched.error());
      }
    } catch (const std::exception& e) {
      outcome.kind = FetchOutcome::Kind::ended_abnormally;
      outcome.error = e.what();
    } catch (...) {
      outcome.kind = FetchOutcome::Kind::ended_abnormally;
      outcome.error = "unknown exception";
    }
    {
      std::lock_guard lock(mutex_);
      if (abort.stop_requested()) return;
      finished_.push_back(std::move(outcome));
    }
    changed_.notify_all();
  }
}

bool ObjectFetches::result_ready() {
  std::lock_guard lock(mutex_);
  return untaken_ == 0 || !finished_.empty();
}

std::variant<FetchOutcome, AllFetchesTaken, RunCancelled> ObjectFetches::next(const CancellationToken& run) {
  // Registered before the lock is taken: on a token already cancelled it runs at once, here.
  std::stop_callback wake(run, [this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  // Declared after `wake`, so it is released first: the callback's destructor waits for a running
  // callback, and that one needs this mutex.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return run.stop_requested() || untaken_ == 0 || !finished_.empty(); });
  const bool progress = untaken_ == 0 || !finished_.empty();
  // With nothing ready, cancellation wins without tossing the coin.
  if (run.stop_requested() && (!progress || coin_() % 2 == 0)) return RunCancelled{};
  if (untaken_ == 0) return AllFetchesTaken{};
  FetchOutcome outcome = std::move(finished_.front());
  finished_.pop_front();
  --untaken_;
  ++free_slots_;
  lock.unlock();
  changed_.notify_all();
  return outcome;
}

}  // namespace qb::sync
