#pragma once

#include "core/command_types.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// `execute_sync`: brings the sync folder up to date with the library the catalog holds.
Result<ExecuteSyncResponse> execute_sync(AppState& state, const SyncDir& sync_dir,
                                         const ExecuteSyncRequest& request, RunChannel channel);

}  // namespace qb::shell
