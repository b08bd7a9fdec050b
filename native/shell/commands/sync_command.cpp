#include "shell/commands/sync_command.hpp"

#include "settings/credentials.hpp"
#include "sync/sync_run.hpp"

namespace qb::shell {

Result<sync::ExecuteSyncResponse> execute_sync(AppState& state, const SyncDir& sync_dir,
                                               const sync::ExecuteSyncRequest& request, RunChannel channel) {
  if (!state.authorize_sync_dir) return fail("unauthorized_sync_dir");
  auto folder = state.authorize_sync_dir(sync_dir);
  if (!folder) return fail("unauthorized_sync_dir");
  if (!state.runs || !state.reactive || !state.credentials || !state.runtime) {
    return fail("internal_error: the sync's state is not registered");
  }
  sync::RunContext context{*state.runs, *state.reactive, *folder, std::move(channel)};
  sync::SyncServices services{
      [store = state.credentials] { return settings::read_stored_credentials(*store); }, state.service_origin,
      *state.runtime, state.reactive};
  return sync::execute_sync(context, services, request);
}

}  // namespace qb::shell
