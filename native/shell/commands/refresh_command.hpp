#pragma once

#include "core/failure.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"
#include "sync/refresh_run.hpp"

namespace qb::shell {

// `execute_refresh`: rewrites the catalog of the sync folder from the marketplace, reporting its
// progress over `channel`.
Outcome<sync::ExecuteRefreshResponse> execute_refresh(AppState& state, const SyncDir& sync_dir,
                                                      const sync::ExecuteRefreshRequest& request,
                                                      RunChannel channel);

}  // namespace qb::shell
