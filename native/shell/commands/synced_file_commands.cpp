#include "shell/commands/synced_file_commands.hpp"

#include <filesystem>

#include "sync/archive_listing.hpp"
#include "sync/last_refresh_outcome.hpp"
#include "sync/last_sync_outcome.hpp"
#include "sync/reconcile_synced_files.hpp"

namespace qb::shell {
namespace {

std::optional<std::filesystem::path> authorized(const AppState& state, const SyncDir& sync_dir) {
  if (!state.authorize_sync_dir) return std::nullopt;
  auto folder = state.authorize_sync_dir(sync_dir);
  if (!folder) return std::nullopt;
  return std::filesystem::path(*folder);
}

}  // namespace

Result<std::vector<catalog::SyncedFileRecord>> reconcile_synced_files(AppState& state,
                                                                      const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return std::vector<catalog::SyncedFileRecord>{};
  if (!state.reactive) return fail("catalog change capture is not running");
  return sync::reconcile_synced_files(*folder, sync_dir, *state.reactive);
}

Result<std::vector<catalog::SyncedFileRecord>> read_synced_files(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return std::vector<catalog::SyncedFileRecord>{};
  return sync::read_synced_files(*folder);
}

Result<std::optional<sync::SyncReportSummary>> read_sync_report(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return std::optional<sync::SyncReportSummary>{};
  return sync::read_sync_report(*folder);
}

Result<std::optional<sync::LastSyncOutcome>> read_last_sync(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return std::optional<sync::LastSyncOutcome>{};
  return sync::read_last_sync_outcome(*folder);
}

Result<std::optional<sync::LastRefreshOutcome>> read_last_refresh(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return std::optional<sync::LastRefreshOutcome>{};
  return sync::read_last_refresh_outcome(*folder);
}

Status startup_backfill(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return fail("unauthorized_sync_dir");
  if (!state.reactive || !state.runtime) return fail("catalog change capture is not running");
  sync::spawn_backfill_enrichment(*state.runtime, folder->string(), state.reactive);
  return {};
}

}  // namespace qb::shell
