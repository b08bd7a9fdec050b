/*
 * Checks the folder, gathers what a refresh needs from the application state and hands both to the
 * refresh run, whose outcome is returned unchanged.
 */
#include "shell/commands/refresh_command.hpp"

#include "shell/commands/run_context.hpp"
#include "sync/refresh_run.hpp"

namespace qb::shell {

Outcome<sync::ExecuteRefreshResponse> execute_refresh(AppState& state, const SyncDir& sync_dir,
                                                      const sync::ExecuteRefreshRequest& request,
                                                      RunChannel channel) {
  auto context = authorized_run_context(state, sync_dir, std::move(channel));
  if (!context) return unauthorized_sync_dir();
  // Credentials are passed as a reader, not as values, so the store is not touched until the run
  // asks for them.
  sync::RefreshServices services{*state.embedding, stored_credentials_reader(state), state.service_origin,
                                 state.runtime, state.reactive};
  return sync::execute_refresh(*context, services, request);
}

}  // namespace qb::shell
