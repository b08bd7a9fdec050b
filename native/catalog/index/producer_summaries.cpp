/*
 * Computes rows of producer_summaries from producer_objects, downloadables and object_tags. One
 * route upserts a single producer with SQL assembled from shared fragments; the other aggregates
 * the tables for all producers in one statement, and the two must give the same figures. Neither
 * upsert names the hidden column, which is how the flag survives. Functions that take a
 * StatementCache open no transaction and so join the caller's, while the full pass begins and
 * commits its own.
 */
#include "catalog/index/producer_summaries.hpp"

#include <string>

#include "catalog/store/transaction.hpp"

namespace qb::catalog {
namespace {

// The thumbnail and tag lists of a producer (its name bound as ?1). The full rebuild uses the same
// subqueries as the repair of one column, so both give the same text.
constexpr std::string_view kThumbnailsOfProducer =
    "(SELECT json_group_array(thumbnail_url) FROM producer_objects\n"
    "   WHERE producer = ?1 AND thumbnail_url IS NOT NULL)";
// The join leaves out tags whose object has no per-object row. DISTINCT works on the display name,
// so "Dragon" and "dragons" are two entries here even where they share a normalized tag. With no
// tags the aggregate gives "[]", not NULL.
constexpr std::string_view kTagNamesOfProducer =
    "(SELECT json_group_array(DISTINCT ot.display_name) FROM object_tags ot\n"
    "   JOIN producer_objects po2 ON po2.numeric_id = ot.numeric_id WHERE po2.producer = ?1)";

// The per-producer rebuild, with `latest_updated_at` as the expression that computes it.
std::string rebuild_summary_sql(std::string_view latest_updated_at) {
  // GROUP BY matters even though WHERE leaves one producer: without it the aggregate would return
  // a row for a producer with no objects, whereas now nothing is inserted and an existing row
  // stays. Files and tags are read in subqueries rather than joined, since a join would repeat
  // file rows per object and inflate the sums. A producer without files gets 0 for count, size and
  // ordinal, but NULL as its latest update time.
  return "INSERT INTO producer_summaries (producer, object_count, downloadable_count, thumbnails,\n"
         "  total_size, max_ordinal, latest_updated_at, tags, latest_library_added_at)\n"
         "SELECT po.producer,\n"
         "  COUNT(DISTINCT po.numeric_id),\n"
         "  (SELECT COUNT(*) FROM downloadables WHERE producer = po.producer),\n"
         "  " +
         std::string(kThumbnailsOfProducer) +
         ",\n"
         "  (SELECT COALESCE(SUM(size_value), 0) FROM downloadables\n"
         "     WHERE producer = po.producer),\n"
         "  (SELECT COALESCE(MAX(ordinal), 0) FROM downloadables WHERE producer = po.producer),\n"
         "  " +
         std::string(latest_updated_at) +
         ",\n"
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
}

// Refers to the outer alias po, so unlike the two fragments above it works only inside the rebuild
// statement. It parses the document of each file of the producer, which is the cost the
// known-files variant avoids.
constexpr std::string_view kLatestUpdatedAtOfProducer =
    "(SELECT MAX(json_extract(payload, '$.updatedAt')) FROM downloadables\n"
    "     WHERE producer = po.producer)";

const std::string& rebuild_summary_sql() {
  static const std::string sql = rebuild_summary_sql(kLatestUpdatedAtOfProducer);
  return sql;
}

// The same, where the files known to the caller (their count ?2 and latest update time ?3) are
// all the producer's files: then their latest time is the producer's, and the documents are not
// parsed again. Whether they are all is counted in the same statement.
const std::string& rebuild_summary_with_known_files_sql() {
  // If the caller knows 3 files and the table holds 3, ?3 is used and the ELSE branch is not
  // evaluated; if the table holds 4, the documents are parsed. Only the count is compared, so the
  // caller must have counted stored files of this very producer.
  static const std::string sql = rebuild_summary_sql(
      "CASE WHEN (SELECT COUNT(*) FROM downloadables WHERE producer = po.producer) = ?2 THEN ?3\n"
      "  ELSE " +
      std::string(kLatestUpdatedAtOfProducer) + " END");
  return sql;
}

// Every producer at once: the same figures as the per-producer rebuild, each table read once.
constexpr std::string_view kRebuildAllSummaries =
    "WITH objects_of AS (\n"
    "  SELECT producer, COUNT(*) AS object_count,\n"
    "    json_group_array(thumbnail_url) FILTER (WHERE thumbnail_url IS NOT NULL) AS thumbnails,\n"
    "    MAX(library_added_at) AS latest_library_added_at\n"
    "  FROM producer_objects GROUP BY producer),\n"
    "files_of AS (\n"
    "  SELECT producer, COUNT(*) AS downloadable_count,\n"
    "    COALESCE(SUM(size_value), 0) AS total_size,\n"
    "    COALESCE(MAX(ordinal), 0) AS max_ordinal,\n"
    "    MAX(json_extract(payload, '$.updatedAt')) AS latest_updated_at\n"
    "  FROM downloadables GROUP BY producer),\n"
    "tags_of AS (\n"
    "  SELECT po.producer, json_group_array(DISTINCT ot.display_name) AS tags\n"
    "  FROM object_tags ot JOIN producer_objects po ON po.numeric_id = ot.numeric_id\n"
    "  GROUP BY po.producer)\n"
    "INSERT INTO producer_summaries (producer, object_count, downloadable_count, thumbnails,\n"
    "  total_size, max_ordinal, latest_updated_at, tags, latest_library_added_at)\n"
    "SELECT o.producer, o.object_count, COALESCE(f.downloadable_count, 0), o.thumbnails,\n"
    "  COALESCE(f.total_size, 0), COALESCE(f.max_ordinal, 0), f.latest_updated_at,\n"
    "  COALESCE(t.tags, '[]'), o.latest_library_added_at\n"
    "FROM objects_of o LEFT JOIN files_of f ON f.producer = o.producer\n"
    "  LEFT JOIN tags_of t ON t.producer = o.producer\n"
    "WHERE o.producer <> ''\n"
    "ON CONFLICT(producer) DO UPDATE SET\n"
    "  object_count = excluded.object_count, downloadable_count = excluded.downloadable_count,\n"
    "  thumbnails = excluded.thumbnails, total_size = excluded.total_size,\n"
    "  max_ordinal = excluded.max_ordinal, latest_updated_at = excluded.latest_updated_at,\n"
    "  tags = excluded.tags, latest_library_added_at = excluded.latest_library_added_at\n"
    "WHERE (object_count, downloadable_count, thumbnails, total_size, max_ordinal, latest_updated_at,\n"
    "       tags, latest_library_added_at)\n"
    "  IS NOT (excluded.object_count, excluded.downloadable_count, excluded.thumbnails,\n"
    "          excluded.total_size, excluded.max_ordinal, excluded.latest_updated_at, excluded.tags,\n"
    "          excluded.latest_library_added_at)";

// The query must take the producer as ?1. A missing row and a NULL both become "[]", so callers
// get the text of a JSON array either way.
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
  // The full pass excludes the empty name as well, with its "producer <> ''" condition; the two
  // rules have to stay alike.
  if (producer.empty()) return {};
  auto upsert = statements.get(rebuild_summary_sql());
  if (!upsert) return fail(std::move(upsert.error()));
  if (auto ok = (*upsert)->bind(1, producer); !ok) return ok;
  return (*upsert)->run();
}

Status rebuild_producer_summary(StatementCache& statements, std::string_view producer,
                                std::int64_t known_file_count, const SqlValue& known_latest_updated_at) {
  if (producer.empty()) return {};
  auto upsert = statements.get(rebuild_summary_with_known_files_sql());
  if (!upsert) return fail(std::move(upsert.error()));
  if (auto ok = (*upsert)->bind(1, producer); !ok) return ok;
  if (auto ok = (*upsert)->bind(2, known_file_count); !ok) return ok;
  // bind_to works on the raw statement handle and returns a SQLite code, so the message has to be
  // fetched from the connection.
  if (known_latest_updated_at.bind_to((*upsert)->handle(), 3) != SQLITE_OK)
    return fail(sqlite_error_text(statements.connection().handle()));
  return (*upsert)->run();
}

Status rebuild_producer_summary(const CatalogConnection& connection, std::string_view producer) {
  StatementCache statements(connection);
  return rebuild_producer_summary(statements, producer);
}

// The rebuild cannot drop a row by itself, because its SELECT is empty for a producer without
// objects. Hence the count first. Only per-object rows are counted: a producer that merely has
// files inside other producers' objects gets its summary deleted.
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

Status rebuild_all_producer_summaries(const CatalogConnection& connection) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction.error()));
  // The upsert below reaches only producers found in producer_objects, so rows of other producers
  // have to be deleted separately, in the same transaction.
  if (auto ok = connection.execute(
          "DELETE FROM producer_summaries WHERE producer NOT IN (SELECT producer FROM producer_objects)");
      !ok) {
    return ok;
  }
  // Each table is grouped by producer before the joins; joined directly, 2 objects and 3 files
  // would count as 6. The left joins keep producers without files or tags, and COALESCE gives them
  // the 0 and "[]" of the per-producer rebuild. IS NOT treats NULL as an ordinary value, so a
  // change to or from NULL is noticed while equal rows are skipped. A new summary column must join
  // that comparison too, or drift in it alone would stay.
  if (auto ok = connection.execute(kRebuildAllSummaries); !ok) return ok;
  return transaction->commit();
}

Result<std::string> producer_tag_names_json(StatementCache& statements, std::string_view producer) {
  return single_text(statements, "SELECT " + std::string(kTagNamesOfProducer), producer);
}

Result<std::string> producer_thumbnails_json(StatementCache& statements, std::string_view producer) {
  return single_text(statements, "SELECT " + std::string(kThumbnailsOfProducer), producer);
}

}  // namespace qb::catalog
