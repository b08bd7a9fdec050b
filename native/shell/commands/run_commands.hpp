#pragma once

#include <string>

#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// Asks a run in progress to stop. True when the run was registered and has been told to
// cancel; it ends on its own at its next cancellation point.
Result<bool> cancel_run(AppState& state, const std::string& sync_dir, const std::string& run_id);

}  // namespace qb::shell
