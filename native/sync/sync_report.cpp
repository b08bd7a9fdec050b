#include "sync/sync_report.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "core/json.hpp"

namespace qb::sync {

Status write_sync_report(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                         std::string_view status, std::int64_t completed, std::int64_t failed,
                         std::int64_t total, std::optional<std::int64_t> duration_ms) {
  auto connection = catalog::open_catalog(sync_dir, layer);
  if (!connection) return fail(std::move(connection.error()));
  auto now = catalog::catalog_now(*connection);
  if (!now) return fail(std::move(now.error()));
  // Keys of a Json object are held sorted: the document's member order is its key order.
  Json report = {{"completed", completed},
                 {"failed", failed},
                 {"generatedAt", std::move(*now)},
                 {"status", status},
                 {"totalSelected", total}};
  if (duration_ms) report["durationMs"] = *duration_ms;
  return catalog::write_kv_document(*connection, "sync_report", report);
}

}  // namespace qb::sync
