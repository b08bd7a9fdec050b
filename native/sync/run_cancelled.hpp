#pragma once

namespace qb::sync {

// What a run's wait gives instead of a result once the run has been cancelled.
struct RunCancelled {};

}  // namespace qb::sync
