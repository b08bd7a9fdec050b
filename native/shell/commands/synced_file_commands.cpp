/*
 * Answers the page's questions about synced files, and starts the listing back-fill, for the
 * configured folder only. Each command first has the folder authorized and then hands the
 * resulting path to the sync layer. The reads and the reconciliation turn a refusal into an empty
 * vector or optional, so a caller cannot tell it from a folder with nothing recorded; the
 * back-fill returns the refusal as an error.
 */
#include "shell/commands/synced_file_commands.hpp"

#include <filesystem>
#include <utility>

#include "shell/commands/authorized_folder.hpp"
#include "sync/archive_listing.hpp"
#include "sync/last_refresh_outcome.hpp"
#include "sync/last_sync_outcome.hpp"
#include "sync/reconcile_synced_files.hpp"

namespace qb::shell {
namespace {

// The reading commands answer an empty result for a refused folder rather than an error.
std::optional<std::filesystem::path> authorized(const AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized_folder(state, sync_dir);
  // The refusal's error text is dropped here.
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

}  // namespace

Result<std::vector<catalog::SyncedFileRecord>> reconcile_synced_files(AppState& state,
                                                                      const SyncDir& sync_dir) {
  auto folder = authorized(state, sync_dir);
  if (!folder) return std::vector<catalog::SyncedFileRecord>{};
  // Takes both the authorized path and the folder as the page wrote it; state.reactive is
  // dereferenced, so it must not be null.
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
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(std::move(folder.error()));
  // Success here means only that the work was handed over; how the enrichment ends is not part of
  // this answer.
  sync::spawn_backfill_enrichment(state.runtime, folder->string(), state.reactive);
  return {};
}

}  // namespace qb::shell
