#include "sync/sync_report.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "core/json.hpp"
#include "sync/sync_report_document.hpp"

namespace qb::sync {

Status write_sync_report(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                         std::string_view status, std::int64_t completed, std::int64_t failed,
                         std::int64_t total, std::optional<std::int64_t> duration_ms) {
  auto connection = catalog::open_catalog(sync_dir, layer);
  if (!connection) return fail(std::move(connection.error()));
  return write_sync_report(*connection, status, completed, failed, total, duration_ms);
}

Status write_sync_report(const catalog::CatalogConnection& connection, std::string_view status,
                         std::int64_t completed, std::int64_t failed, std::int64_t total,
                         std::optional<std::int64_t> duration_ms) {
  auto now = catalog::catalog_now(connection);
  if (!now) return fail(std::move(now.error()));
  namespace names = sync_report_document;
  // Keys of a Json object are held sorted: the document's member order is its key order.
  Json report = {{names::kCompleted, completed},
                 {names::kFailed, failed},
                 {names::kGeneratedAt, std::move(*now)},
                 {names::kStatus, status},
                 {names::kTotalSelected, total}};
  if (duration_ms) report[names::kDurationMs] = *duration_ms;
  return catalog::write_kv_document(connection, names::kKey, report);
}

}  // namespace qb::sync
