#include "shell/commands/refresh_command.hpp"

#include "settings/credentials.hpp"
#include "sync/refresh_run.hpp"

namespace qb::shell {

Result<sync::ExecuteRefreshResponse> execute_refresh(AppState& state, const SyncDir& sync_dir,
                                                     const sync::ExecuteRefreshRequest& request,
                                                     RunChannel channel) {
  if (!state.authorize_sync_dir) return fail("unauthorized_sync_dir");
  auto folder = state.authorize_sync_dir(sync_dir);
  if (!folder) return fail("unauthorized_sync_dir");
  if (!state.runs || !state.reactive || !state.embedding || !state.credentials) {
    return fail("internal_error: the refresh's state is not registered");
  }
  sync::RunContext context{*state.runs, *state.reactive, *folder, std::move(channel)};
  sync::RefreshServices services{
      *state.embedding, [store = state.credentials] { return settings::read_stored_credentials(*store); },
      state.service_origin, state.runtime, state.reactive};
  return sync::execute_refresh(context, services, request);
}

}  // namespace qb::shell
