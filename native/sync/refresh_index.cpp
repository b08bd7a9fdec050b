#include "sync/refresh_index.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/index/index_writer.hpp"
#include "catalog/index/object_removal.hpp"
#include "catalog/index/producer_summaries.hpp"
#include "catalog/index/tag_stats.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/store/library_meta_store.hpp"
#include "core/log.hpp"
#include "sync/sync_report_document.hpp"
#include "sync/sync_status.hpp"

namespace qb::sync {
namespace {

constexpr std::string_view kRefreshLog = "qb::sync::refresh";

Status write_refresh_report(const catalog::CatalogConnection& connection) {
  auto now = catalog::catalog_now(connection);
  if (!now) return fail(std::move(now.error()));
  namespace names = sync_report_document;
  return catalog::write_kv_document(
      connection, names::kKey,
      Json{{names::kGeneratedAt, *now}, {names::kStatus, sync_status_text(SyncStatus::completed)}});
}

Status close_index(const RefreshIndexPlan& plan, const catalog::CatalogConnection& connection) {
  auto now = catalog::catalog_now(connection);
  if (!now) return fail(std::move(now.error()));
  if (auto ok = catalog::write_library_meta(connection, *now, plan.remote_count); !ok) return ok;
  if (plan.remove_unlisted) {
    if (auto ok = catalog::delete_removed_objects(connection, plan.listed_ids); !ok) return ok;
    // Summaries are kept current in place while objects are written; this pass repairs any that
    // drifted from their tables, so no drift outlives a full refresh.
    if (auto ok = catalog::rebuild_all_producer_summaries(connection); !ok) return ok;
  }
  if (auto ok = catalog::rebuild_tag_stats(connection); !ok) return ok;
  return write_refresh_report(connection);
}

}  // namespace

Outcome<std::int64_t> refresh_index(const RefreshIndexPlan& plan, ObjectFetches& fetches,
                                    const CancellationToken& run, const catalog::ReactiveLayer& layer,
                                    catalog::EmbeddingService& embedding, const ScanProgress& progress) {
  auto connection = catalog::open_catalog(plan.sync_dir, layer);
  if (!connection) return pipeline_failure(std::move(connection.error()));
  // Without the model the objects are written without vectors and without synonyms.
  catalog::SynonymMap synonyms = catalog::ensure_embedding_model(embedding).value_or(catalog::SynonymMap{});
  catalog::LibraryIndexWriter writer(*connection, plan.sync_dir, std::move(synonyms));
  writer.group_commits();

  std::int64_t current = 0;
  std::int64_t files = 0;
  for (;;) {
    // Objects written while fetches keep up share one commit; none is left pending while we wait.
    if (!fetches.result_ready()) {
      if (auto ok = writer.commit(); !ok) return pipeline_failure(std::move(ok.error()));
    }
    auto next = fetches.next(run);
    if (std::holds_alternative<RunCancelled>(next)) return cancelled();
    if (std::holds_alternative<AllFetchesTaken>(next)) break;
    FetchOutcome& outcome = std::get<FetchOutcome>(next);
    ++current;
    progress(current, plan.remote_count);
    switch (outcome.kind) {
      case FetchOutcome::Kind::fetched: {
        const catalog::FetchedObject& object = *outcome.object;
        files += static_cast<std::int64_t>(object.downloadables.size());
        const auto vector = catalog::embed_object_for_index(catalog::embedding_view(object), embedding);
        if (auto ok = writer.write(object, vector, plan.remote_count); !ok)
          return pipeline_failure(std::move(ok.error()));
        break;
      }
      case FetchOutcome::Kind::failed:
        // The object's rows from earlier refreshes stay; its id is listed, so they are not removed.
        log::warn(kRefreshLog, "refresh: object fetch failed: " + outcome.error);
        break;
      case FetchOutcome::Kind::ended_abnormally:
        log::error(kRefreshLog, "refresh: join error: " + outcome.error);
        break;
    }
  }

  if (auto ok = writer.commit(); !ok) return pipeline_failure(std::move(ok.error()));
  if (auto ok = close_index(plan, *connection); !ok) return pipeline_failure(std::move(ok.error()));
  return files;
}

}  // namespace qb::sync
