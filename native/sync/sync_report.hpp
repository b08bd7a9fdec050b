#pragma once

// The "sync_report" document that a sync rewrites at each stage of its work.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"
#include "sync/sync_status.hpp"

namespace qb::sync {

struct SyncReport {
  SyncStatus status = SyncStatus::running;
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total_selected = 0;
  // Only once the sync has ended.
  std::optional<std::int64_t> duration_ms;
};

// Stores {completed, durationMs (only when given), failed, generatedAt, status, totalSelected}
// (sync_report_document.hpp) on a connection of its own. Fails with the catalog's text.
Status write_sync_report(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                         const SyncReport& report);

// The same on the caller's connection (a run's own), inside its transaction when one is open.
Status write_sync_report(const catalog::CatalogConnection& connection, const SyncReport& report);

}  // namespace qb::sync
