#pragma once

// What a command's body looks like. A body is a plain function that takes the shared state and
// then the command's arguments, already read, in the order the command table names them. Run
// commands fail with a `Failure`, whose code and text are their `CommandError`; the two filter
// commands fail with a `FilterError`; all others with a text.

#include <memory>
#include <string>

#include "core/events.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/filter_error.hpp"

namespace qb::shell {

using SyncDir = std::string;
// The channel a run reports its progress over (`RuntimeEvent` messages).
using RunChannel = std::shared_ptr<EventChannel>;

}  // namespace qb::shell
