#include "sync/run_registry.hpp"

namespace qb::sync {

CancellationToken RunRegistry::register_run(std::string run_id) {
  CancellationSource source;
  CancellationToken token = source.get_token();
  std::lock_guard lock(mutex_);
  runs_.insert_or_assign(std::move(run_id), std::move(source));
  return token;
}

void RunRegistry::unregister_run(std::string_view run_id) {
  std::lock_guard lock(mutex_);
  if (auto it = runs_.find(run_id); it != runs_.end()) runs_.erase(it);
}

bool RunRegistry::cancel(std::string_view run_id) {
  CancellationSource source;
  {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(run_id);
    if (it == runs_.end()) return false;
    source = it->second;  // shares the run's stop state
  }
  // Outside the lock: the run's stop callbacks run here and may touch the registry (a run that
  // ends at once unregisters itself).
  source.request_stop();
  return true;
}

}  // namespace qb::sync
