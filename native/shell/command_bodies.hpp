#pragma once

// What a command's body looks like. A body is a plain function that takes the shared state and
// then the command's arguments, already read, in the order the command table names them. Run
// commands fail with a text that becomes their `CommandError`; the two filter commands fail with
// a `FilterError`; all others with a text.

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

// The answer of a command whose body is still to come.
inline constexpr const char* kNotImplemented = "not_implemented";

template <class R, class... A>
R not_implemented(AppState&, A...) {
  if constexpr (std::is_same_v<R, FilterResult<typename R::value_type>>) {
    return std::unexpected(FilterError{FilterError::Kind::database, kNotImplemented});
  } else {
    return fail(kNotImplemented);
  }
}

}  // namespace qb::shell
