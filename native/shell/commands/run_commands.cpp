/*
 * Checks the folder before looking up the run, so a refused caller learns nothing about which runs
 * exist.
 */
#include "shell/commands/run_commands.hpp"

#include "core/error_texts.hpp"
#include "sync/run_registry.hpp"

namespace qb::shell {

Result<bool> cancel_run(AppState& state, const std::string& sync_dir, const std::string& run_id) {
  if (!state.authorize_sync_dir(sync_dir)) return fail(kUnauthorizedSyncDir);
  return state.runs->cancel(run_id);
}

}  // namespace qb::shell
