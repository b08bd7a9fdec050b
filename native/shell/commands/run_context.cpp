/*
 * Builds what a sync or refresh run starts with: a context over the state's registry and reactive
 * layer for a checked folder, and a reader for the credentials.
 */
#include "shell/commands/run_context.hpp"

#include <utility>

#include "settings/credentials.hpp"
#include "shell/commands/authorized_folder.hpp"

namespace qb::shell {

Result<sync::RunContext> authorized_run_context(AppState& state, const SyncDir& sync_dir,
                                                RunChannel channel) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(std::move(folder.error()));
  return sync::RunContext{*state.runs, *state.reactive, std::move(*folder), std::move(channel)};
}

std::function<Result<StoredCredentials>()> stored_credentials_reader(const AppState& state) {
  // Copies the store pointer now but reads from the store on each call, so a store put into the
  // state later does not reach this reader.
  return [store = state.credentials] { return settings::read_stored_credentials(*store); };
}

}  // namespace qb::shell
