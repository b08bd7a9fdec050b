/*
 * Caps the jobs running on the blocking pool: `submit` takes a free permit and spawns `run_from`,
 * or queues the job, and `run_from` keeps its permit until the queue is empty.
 */
#include "sync/task_limit.hpp"

namespace qb::sync {

std::shared_ptr<TaskLimit> TaskLimit::make(Runtime& runtime, std::size_t permits) {
  return std::shared_ptr<TaskLimit>(new TaskLimit(runtime, permits));
}

void TaskLimit::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= permits_) {
      waiting_.push_back(std::move(job));
      return;
    }
    ++running_;
  }
  runtime_.spawn_blocking(
      [self = shared_from_this(), job = std::move(job)]() mutable { self->run_from(std::move(job)); });
}

void TaskLimit::run_from(std::function<void()> job) {
  while (true) {
    try {
      job();
    } catch (...) {
      // A job that throws ends alone; its permit goes on to the next one.
    }
    // One lock covers the empty check and the permit's return; otherwise a job queued in between
    // would have no thread to take it.
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    job = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

}  // namespace qb::sync
