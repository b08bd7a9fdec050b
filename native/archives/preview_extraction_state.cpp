#include "archives/preview_extraction_state.hpp"

#include <utility>

namespace qb::archives {

CancellationToken PreviewExtractionState::supersede() {
  CancellationSource fresh;
  CancellationToken token = fresh.get_token();
  CancellationSource previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(current_, std::move(fresh));
  }
  // Outside the lock: stop callbacks registered on the old token run here.
  previous.request_stop();
  return token;
}

}  // namespace qb::archives
