#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/cancellation.hpp"
#include "core/events.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "core/stored_credentials.hpp"
#include "sync/service_session.hpp"

namespace qb::sync {

// The first phase of a sync or a refresh: reads the stored pair, builds the run's client and
// signs in to the service at `service_origin`, telling the page each step over `channel`. Fails
// with the first failing step's text: credentialsMissing when the pair cannot be read, the
// sign-in's own failure, cancelled once the token is cancelled while signing in.
Outcome<ServiceSession> sign_in_for_run(const std::function<Result<StoredCredentials>()>& read_credentials,
                                        std::string_view service_origin, std::int64_t request_timeout_ms,
                                        const CancellationToken& token, EventChannel* channel);

}  // namespace qb::sync
