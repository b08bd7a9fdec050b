#pragma once

#include "core/command_types.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// `execute_refresh`: rewrites the catalog of the sync folder from the marketplace, reporting its
// progress over `channel`.
Result<ExecuteRefreshResponse> execute_refresh(AppState& state, const SyncDir& sync_dir,
                                               const ExecuteRefreshRequest& request, RunChannel channel);

}  // namespace qb::shell
