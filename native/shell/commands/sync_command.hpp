#pragma once

#include "core/failure.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"
#include "sync/sync_run.hpp"

namespace qb::shell {

// `execute_sync`: brings the sync folder up to date with the library the catalog holds.
Outcome<sync::ExecuteSyncResponse> execute_sync(AppState& state, const SyncDir& sync_dir,
                                                const sync::ExecuteSyncRequest& request, RunChannel channel);

}  // namespace qb::shell
