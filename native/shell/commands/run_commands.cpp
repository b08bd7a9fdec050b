#include "shell/commands/run_commands.hpp"

#include "core/error_texts.hpp"
#include "sync/run_registry.hpp"

namespace qb::shell {

Result<bool> cancel_run(AppState& state, const std::string& sync_dir, const std::string& run_id) {
  // Without a folder check nothing is authorised.
  if (!state.authorize_sync_dir || !state.authorize_sync_dir(sync_dir)) return fail(kUnauthorizedSyncDir);
  if (!state.runs) return fail(internal_error_text("the run registry is not registered"));
  return state.runs->cancel(run_id);
}

}  // namespace qb::shell
