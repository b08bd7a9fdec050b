/*
 * Builds the "sync_report" document from a sync's counts and status, stamps it with the catalog's
 * time and stores it. The overload that takes a folder opens a connection for this one write and
 * hands over to the other.
 */
#include "sync/sync_report.hpp"

#include <utility>

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "core/json.hpp"
#include "sync/sync_report_document.hpp"

namespace qb::sync {

Status write_sync_report(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                         const SyncReport& report) {
  auto connection = catalog::open_catalog(sync_dir, layer);
  if (!connection) return fail(std::move(connection.error()));
  return write_sync_report(*connection, report);
}

Status write_sync_report(const catalog::CatalogConnection& connection, const SyncReport& report) {
  auto now = catalog::catalog_now(connection);
  if (!now) return fail(std::move(now.error()));
  namespace names = sync_report_document;
  // Keys of a Json object are held sorted: the document's member order is its key order.
  Json document = {{names::kCompleted, report.completed},
                   {names::kFailed, report.failed},
                   {names::kGeneratedAt, std::move(*now)},
                   {names::kStatus, sync_status_text(report.status)},
                   {names::kTotalSelected, report.total_selected}};
  // Left out, not stored as null, while unknown. Though set last, it is stored in key order:
  // {"completed":2,"durationMs":1500,"failed":1,...}.
  if (report.duration_ms) document[names::kDurationMs] = *report.duration_ms;
  return catalog::write_kv_document(connection, names::kKey, document);
}

}  // namespace qb::sync
