#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/runtime.hpp"

namespace qb::sync {

// Runs submitted jobs on the runtime's blocking pool, at most `permits` at a time, in the order
// they were submitted. Nothing blocks while a job waits for its turn: a finished job's thread
// takes the next one. Jobs keep the limit alive, so it may outlive whoever made it.
class TaskLimit : public std::enable_shared_from_this<TaskLimit> {
 public:
  static std::shared_ptr<TaskLimit> make(Runtime& runtime, std::size_t permits);

  void submit(std::function<void()> job);

 private:
  TaskLimit(Runtime& runtime, std::size_t permits)
      : runtime_(runtime), permits_(permits == 0 ? 1 : permits) {}
  void run_from(std::function<void()> job);

  Runtime& runtime_;
  const std::size_t permits_;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
};

}  // namespace qb::sync
