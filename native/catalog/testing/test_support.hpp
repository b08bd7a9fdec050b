#pragma once

#include <vector>

#include "catalog/changes/change_channel.hpp"

namespace qb::catalog::testing {

// Every message waiting in the channel right now, without waiting for more.
std::vector<ReactiveMessage> drain(ChangeReceiver& receiver);

// The change batches among `messages`.
std::vector<ChangeBatch> batches_of(std::vector<ReactiveMessage> messages);

}  // namespace qb::catalog::testing
