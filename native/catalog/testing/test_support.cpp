/*
 * Empties a change channel into a vector and picks the change batches out of it, leaving the other
 * messages behind.
 */
#include "catalog/testing/test_support.hpp"

#include <chrono>

namespace qb::catalog::testing {

std::vector<ReactiveMessage> drain(ChangeReceiver& receiver) {
  std::vector<ReactiveMessage> messages;
  for (;;) {
    // A deadline of now turns the wait into a poll, and an empty answer ends the loop.
    auto received = receiver.receive_until(std::chrono::steady_clock::now());
    if (!received.message) return messages;
    messages.push_back(std::move(*received.message));
  }
}

std::vector<ChangeBatch> batches_of(std::vector<ReactiveMessage> messages) {
  std::vector<ChangeBatch> batches;
  for (auto& message : messages) {
    if (auto* batch = std::get_if<ChangeBatch>(&message)) batches.push_back(std::move(*batch));
  }
  return batches;
}

}  // namespace qb::catalog::testing
