#include "core/cancellation.hpp"

#include <condition_variable>
#include <mutex>

namespace qb {

bool wait_for_cancellation(const CancellationToken& token, std::chrono::milliseconds timeout) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The token-aware wait registers its own stop callback, so a cancel wakes it at once.
  wake.wait_for(lock, token, timeout, [] { return false; });
  return token.stop_requested();
}

}  // namespace qb
