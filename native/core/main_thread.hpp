#pragma once

#include <functional>

#include "core/result.hpp"

namespace qb {

// Runs work on the thread that owns the windows (drag-out, dialogs). The desktop shell provides
// it; work posted after the event loop has ended never runs.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `work` and returns at once.
  virtual void post(std::function<void()> work) = 0;
  // Runs `work` there and waits for it to finish; runs it inline when called on the main thread.
  // Fails with "main_loop_stopped" when the event loop has ended before the work could run.
  virtual Status run_and_wait(std::function<void()> work) = 0;
};

}  // namespace qb
