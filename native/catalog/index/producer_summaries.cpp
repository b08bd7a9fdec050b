#include "catalog/index/producer_summaries.hpp"

#include <string>

namespace qb::catalog {
namespace {

// The thumbnail and tag lists of a producer (its name bound as ?1). The full rebuild uses the same
// subqueries as the repair of one column, so both give the same text.
constexpr std::string_view kThumbnailsOfProducer =
    "(SELECT json_group_array(thumbnail_url) FROM producer_objects\n"
    "   WHERE producer = ?1 AND thumbnail_url IS NOT NULL)";
constexpr std::string_view kTagNamesOfProducer =
    "(SELECT json_group_array(DISTINCT ot.display_name) FROM object_tags ot\n"
    "   JOIN producer_objects po2 ON po2.numeric_id = ot.numeric_id WHERE po2.producer = ?1)";

const std::string& rebuild_summary_sql() {
  static const std::string sql =
      "INSERT INTO producer_summaries (producer, object_count, downloadable_count, thumbnails,\n"
      "  total_size, max_ordinal, latest_updated_at, tags, latest_library_added_at)\n"
      "SELECT po.producer,\n"
      "  COUNT(DISTINCT po.numeric_id),\n"
      "  (SELECT COUNT(*) FROM downloadables WHERE producer = po.producer),\n"
      "  " +
      std::string(kThumbnailsOfProducer) +
      ",\n"
      "  (SELECT COALESCE(SUM(json_extract(payload, '$.size')), 0) FROM downloadables\n"
      "     WHERE producer = po.producer),\n"
      "  (SELECT COALESCE(MAX(ordinal), 0) FROM downloadables WHERE producer = po.producer),\n"
      "  (SELECT MAX(json_extract(payload, '$.updatedAt')) FROM downloadables\n"
      "     WHERE producer = po.producer),\n"
      "  " +
      std::string(kTagNamesOfProducer) +
      ",\n"
      "  MAX(po.library_added_at)\n"
      "FROM producer_objects po WHERE po.producer = ?1 GROUP BY po.producer\n"
      "ON CONFLICT(producer) DO UPDATE SET\n"
      "  object_count = excluded.object_count, downloadable_count = excluded.downloadable_count,\n"
      "  thumbnails = excluded.thumbnails, total_size = excluded.total_size,\n"
      "  max_ordinal = excluded.max_ordinal, latest_updated_at = excluded.latest_updated_at,\n"
      "  tags = excluded.tags, latest_library_added_at = excluded.latest_library_added_at";
  return sql;
}

Result<std::string> single_text(StatementCache& statements, std::string_view sql, std::string_view producer) {
  auto select = statements.get(sql);
  if (!select) return fail(std::move(select.error()));
  if (auto ok = (*select)->bind(1, producer); !ok) return fail(std::move(ok.error()));
  auto row = (*select)->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::string("[]");
  return (*select)->column_text(0).value_or("[]");
}

}  // namespace

Status rebuild_producer_summary(StatementCache& statements, std::string_view producer) {
  if (producer.empty()) return {};
  auto upsert = statements.get(rebuild_summary_sql());
  if (!upsert) return fail(std::move(upsert.error()));
  if (auto ok = (*upsert)->bind(1, producer); !ok) return ok;
  return (*upsert)->run();
}

Status rebuild_producer_summary(const CatalogConnection& connection, std::string_view producer) {
  StatementCache statements(connection);
  return rebuild_producer_summary(statements, producer);
}

Status drop_or_rebuild_producer_summary(StatementCache& statements, std::string_view producer) {
  if (producer.empty()) return {};
  auto count = statements.get("SELECT COUNT(*) FROM producer_objects WHERE producer = ?1");
  if (!count) return fail(std::move(count.error()));
  if (auto ok = (*count)->bind(1, producer); !ok) return ok;
  auto row = (*count)->step();
  if (!row) return fail(std::move(row.error()));
  const bool has_objects = *row && (*count)->column_int64(0) > 0;
  if (has_objects) return rebuild_producer_summary(statements, producer);
  auto drop = statements.get("DELETE FROM producer_summaries WHERE producer = ?1");
  if (!drop) return fail(std::move(drop.error()));
  if (auto ok = (*drop)->bind(1, producer); !ok) return ok;
  return (*drop)->run();
}

Result<std::string> producer_tag_names_json(StatementCache& statements, std::string_view producer) {
  return single_text(statements, "SELECT " + std::string(kTagNamesOfProducer), producer);
}

Result<std::string> producer_thumbnails_json(StatementCache& statements, std::string_view producer) {
  return single_text(statements, "SELECT " + std::string(kThumbnailsOfProducer), producer);
}

}  // namespace qb::catalog
