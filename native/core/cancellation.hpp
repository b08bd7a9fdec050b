#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace qb {

// Cancellation of a run or an extraction. Copies of a token share one state: cancelling the
// source reaches every copy, and a cancelled token stays cancelled. The owner keeps the source;
// the work holds tokens and either checks them at its cancellation points or waits on them.
using CancellationSource = std::stop_source;
using CancellationToken = std::stop_token;

// Runs the callback once, on the cancelling thread, when the token is cancelled (at once when it
// already is). Dropping the object unregisters it; a running callback is waited for first. This
// is how a blocked wait elsewhere (a socket poll, a condition variable) is woken by a cancel.
using OnCancel = std::stop_callback<std::function<void()>>;

// Blocks until the token is cancelled or `timeout` has passed. True when cancelled.
bool wait_for_cancellation(const CancellationToken& token, std::chrono::milliseconds timeout);

}  // namespace qb
