#pragma once

#include <mutex>

#include "core/runtime.hpp"

namespace qb::archives {

// Only the newest preview extraction is worth waiting for: each new one cancels the one before.
class PreviewExtractionState {
 public:
  // Cancels the token of the previous extraction and returns a fresh one for the caller.
  CancellationToken supersede();

 private:
  std::mutex mutex_;
  CancellationSource current_;
};

}  // namespace qb::archives
