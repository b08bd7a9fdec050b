#pragma once

// A request's failure as a run's: a cancelled request is the run's cancellation; any other keeps
// the client's text, of no kind the page acts on.

#include <utility>

#include "core/failure.hpp"
#include "http/http_error.hpp"

namespace qb::sync {

inline std::unexpected<Failure> request_failure(http::Error error) {
  if (error.code == http::ErrorCode::cancelled) return cancelled();
  return pipeline_failure(std::move(error.message));
}

}  // namespace qb::sync
