#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/runtime.hpp"

namespace qb::sync {

// The runs in progress, each with the source of its cancellation. A run registers itself when it
// starts and unregisters when it ends, whatever the outcome; `cancel_run` only marks its token.
class RunRegistry {
 public:
  // Registers `run_id` with a fresh, uncancelled source and returns its token. An entry already
  // under that id is replaced (and not cancelled).
  CancellationToken register_run(std::string run_id);
  // Removes the entry, if any, without cancelling it.
  void unregister_run(std::string_view run_id);
  // Asks the run to stop. True when a run with that id is registered.
  bool cancel(std::string_view run_id);

 private:
  std::mutex mutex_;
  std::map<std::string, CancellationSource, std::less<>> runs_;
};

}  // namespace qb::sync
