#pragma once

// The synced-file commands: reconciliation of the catalog's records with the disk, the reads of
// what the catalog holds about them and about the last runs, and the back-fill of archive
// listings. A folder that is not the configured one gets an empty answer from the reads, never an
// error.

#include <optional>
#include <vector>

#include "catalog/store/synced_file_record.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"
#include "sync/last_refresh_outcome.hpp"
#include "sync/last_sync_outcome.hpp"
#include "sync/reconcile_synced_files.hpp"

namespace qb::shell {

Result<std::vector<catalog::SyncedFileRecord>> reconcile_synced_files(AppState& state,
                                                                      const SyncDir& sync_dir);
Result<std::vector<catalog::SyncedFileRecord>> read_synced_files(AppState& state, const SyncDir& sync_dir);
Result<std::optional<sync::SyncReportSummary>> read_sync_report(AppState& state, const SyncDir& sync_dir);
Result<std::optional<sync::LastSyncOutcome>> read_last_sync(AppState& state, const SyncDir& sync_dir);
Result<std::optional<sync::LastRefreshOutcome>> read_last_refresh(AppState& state, const SyncDir& sync_dir);

// Answers at once and lists every synced archive of the folder in the background. Refuses a
// folder that is not the configured one.
Status startup_backfill(AppState& state, const SyncDir& sync_dir);

}  // namespace qb::shell
