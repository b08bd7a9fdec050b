/*
 * Runs the state's folder check on a `syncDir` argument and hands back the folder as a path,
 * giving each refusal the same shared error text.
 */
#include "shell/commands/authorized_folder.hpp"

#include "core/error_texts.hpp"

namespace qb::shell {

Result<std::filesystem::path> authorized_folder(const AppState& state, const SyncDir& sync_dir) {
  auto folder = state.authorize_sync_dir(sync_dir);
  if (!folder) return fail(kUnauthorizedSyncDir);
  return std::filesystem::path(std::move(*folder));
}

}  // namespace qb::shell
