/*
 * Obtains an authorized run context, which takes over the channel, and runs the sync with it and
 * the services from the state; a refused folder returns before those services are put together.
 */
#include "shell/commands/sync_command.hpp"

#include "shell/commands/run_context.hpp"
#include "sync/sync_run.hpp"

namespace qb::shell {

Outcome<sync::ExecuteSyncResponse> execute_sync(AppState& state, const SyncDir& sync_dir,
                                                const sync::ExecuteSyncRequest& request, RunChannel channel) {
  auto context = authorized_run_context(state, sync_dir, std::move(channel));
  if (!context) return unauthorized_sync_dir();
  sync::SyncServices services{stored_credentials_reader(state), state.service_origin, state.runtime,
                              state.reactive};
  return sync::execute_sync(*context, services, request);
}

}  // namespace qb::shell
