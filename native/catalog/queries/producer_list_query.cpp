#include "catalog/queries/producer_list_query.hpp"

#include "catalog/queries/query_columns.hpp"
#include "catalog/store/downloadable_sizes.hpp"
#include "catalog/store/id_list_json.hpp"

namespace qb::catalog {
namespace {

Result<FilteredProducerSummary> read_summary(const Statement& row) {
  FilteredProducerSummary summary;
  if (auto read = read_columns(row, summary.name, summary.matching_object_count, summary.total_object_count,
                               summary.downloadable_count, summary.thumbnail_urls, summary.synced_count,
                               summary.total_size, summary.tags, summary.latest_updated_at, summary.hidden);
      !read) {
    return fail(read.error());
  }
  return summary;
}

Result<std::vector<FilteredProducerSummary>> read_summaries(Statement& statement) {
  std::vector<FilteredProducerSummary> summaries;
  while (true) {
    auto has_row = statement.step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return summaries;
    auto summary = read_summary(statement);
    if (!summary) return fail(summary.error());
    summaries.push_back(std::move(*summary));
  }
}

}  // namespace

std::string_view producer_order_by(const std::optional<std::string>& sort) {
  if (sort == "packs") return "ORDER BY ps.object_count DESC, po.producer COLLATE NOCASE ASC";
  if (sort == "name-asc") return "ORDER BY po.producer COLLATE NOCASE ASC";
  if (sort == "name-desc") return "ORDER BY po.producer COLLATE NOCASE DESC";
  if (sort == "recently-updated") {
    return "ORDER BY ps.latest_updated_at DESC NULLS LAST, po.producer COLLATE NOCASE ASC";
  }
  return "ORDER BY ps.latest_library_added_at DESC NULLS LAST, po.producer COLLATE NOCASE ASC";
}

Result<std::vector<FilteredProducerSummary>> query_all_producers(const CatalogConnection& connection,
                                                                 bool show_hidden,
                                                                 const std::optional<std::string>& sort) {
  // Every object is counted from the producer index alone and the (few) hidden ones from their
  // own small index, so no object row is read however large the library is.
  std::string sql =
      "WITH everything AS (\n"
      "  SELECT producer, COUNT(*) AS objects FROM producer_objects GROUP BY producer\n"
      "),\n"
      "listed AS (\n"
      "  SELECT producer, objects";
  if (!show_hidden) {
    sql +=
        " - (SELECT COUNT(*) FROM producer_objects h\n"
        "    WHERE h.producer = everything.producer AND h.hidden <> 0)";
  }
  sql +=
      " AS matching_objects\n"
      "  FROM everything\n"
      ")\n"
      "SELECT\n"
      "  po.producer,\n"
      "  po.matching_objects,\n"
      "  ps.object_count AS total_objects,\n"
      "  ps.downloadable_count,\n"
      "  ps.thumbnails,\n"
      "  (SELECT COUNT(*) FROM synced_files sf WHERE sf.producer = po.producer) AS synced_count,\n"
      "  ps.total_size,\n"
      "  ps.tags,\n"
      "  ps.latest_updated_at,\n"
      "  ps.hidden\n"
      "FROM listed po\n"
      "JOIN producer_summaries ps ON ps.producer = po.producer\n"
      "WHERE po.matching_objects > 0\n";
  if (!show_hidden) sql += "AND ps.hidden = 0\n";
  sql += producer_order_by(sort);

  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  return read_summaries(*statement);
}

Result<std::vector<FilteredProducerSummary>> query_matching_producers(
    const CatalogConnection& connection, std::span<const std::int64_t> candidates, bool show_hidden,
    const std::optional<std::string>& sort) {
  if (candidates.empty()) return std::vector<FilteredProducerSummary>{};
  const std::string ids = id_list_json(candidates);
  auto every_file = matching_objects_hold_every_file(connection, ids, show_hidden);
  if (!every_file) return fail(every_file.error());
  return query_matching_producers_by(
      connection, ids, show_hidden, sort,
      *every_file ? MatchingFileFigures::from_summaries : MatchingFileFigures::from_documents);
}

Result<bool> matching_objects_hold_every_file(const CatalogConnection& connection, std::string_view ids_json,
                                              bool show_hidden) {
  // Both counts come from the object-id index alone (no file document is read).
  std::string sql =
      "SELECT (SELECT COUNT(*) FROM downloadables) = (\n"
      "  SELECT COUNT(*) FROM downloadables d\n"
      "  WHERE d.numeric_object_id IN (\n"
      "    SELECT po.numeric_id FROM producer_objects po\n"
      "    WHERE po.numeric_id IN (SELECT value FROM json_each(?1))\n"
      "    AND (po.hidden = 0 OR ";
  sql += show_hidden ? "1" : "0";
  sql += ")))";
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, ids_json); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("file coverage check returned no row");
  return statement->column_int64(0) != 0;
}

Result<std::vector<FilteredProducerSummary>> query_matching_producers_by(
    const CatalogConnection& connection, std::string_view ids_json, bool show_hidden,
    const std::optional<std::string>& sort, MatchingFileFigures figures) {
  auto sizes_kept = has_downloadable_sizes(connection);
  if (!sizes_kept) return fail(sizes_kept.error());
  std::string sql =
      "WITH matching AS (\n"
      "  SELECT po.numeric_id, po.producer\n"
      "  FROM producer_objects po\n"
      "  WHERE po.numeric_id IN (SELECT value FROM json_each(?1))\n"
      "  AND (po.hidden = 0 OR ";
  sql += show_hidden ? "1" : "0";
  sql +=
      ")\n"
      // Counted per producer before the summaries join in: their thumbnail and tag lists are
      // large for a big producer and would otherwise be carried along with every matching row.
      "),\n"
      "counted AS (\n"
      "  SELECT producer, COUNT(DISTINCT numeric_id) AS matching_objects\n"
      "  FROM matching\n"
      "  GROUP BY producer\n"
      ")\n"
      "SELECT\n"
      "  po.producer,\n"
      "  po.matching_objects,\n"
      "  ps.object_count AS total_objects,\n"
      "  COALESCE(fd.filtered_dl_count, 0) AS downloadable_count,\n"
      "  ps.thumbnails,\n"
      "  COALESCE(fs.filtered_synced_count, 0) AS synced_count,\n"
      "  COALESCE(fd.filtered_total_size, 0) AS total_size,\n"
      "  ps.tags,\n"
      "  ps.latest_updated_at,\n"
      "  ps.hidden\n"
      "FROM counted po\n"
      "JOIN producer_summaries ps ON ps.producer = po.producer\n";
  if (figures == MatchingFileFigures::from_summaries) {
    // Every file belongs to a matching object, so a producer's matching files are all of its
    // files, whose count and size sum its summary holds; no file document is parsed.
    sql +=
        "LEFT JOIN (\n"
        "  SELECT producer, downloadable_count AS filtered_dl_count,\n"
        "    total_size AS filtered_total_size\n"
        "  FROM producer_summaries\n"
        ") fd ON fd.producer = po.producer\n"
        // Every file matches, so a synced file counts when it is a file of the library at all.
        "LEFT JOIN (\n"
        "  SELECT sf.producer, COUNT(*) AS filtered_synced_count\n"
        "  FROM synced_files sf\n"
        "  WHERE EXISTS (\n"
        "    SELECT 1 FROM downloadables d\n"
        "    WHERE d.object_id = sf.object_id AND d.file_name = sf.file_name\n"
        "  )\n"
        "  GROUP BY sf.producer\n"
        ") fs ON fs.producer = po.producer\n";
  } else {
    sql +=
        "LEFT JOIN (\n"
        "  SELECT d.producer,\n"
        "    COUNT(*) AS filtered_dl_count,\n"
        "    SUM(" +
        downloadable_size_sql(*sizes_kept, "d") +
        ") AS filtered_total_size\n"
        "  FROM downloadables d\n"
        "  WHERE d.numeric_object_id IN (SELECT numeric_id FROM matching)\n"
        "  GROUP BY d.producer\n"
        ") fd ON fd.producer = po.producer\n"
        // The synced files are looked up from the matching files (a key lookup each) rather than
        // testing every synced file of the library against them.
        "LEFT JOIN (\n"
        "  SELECT sf.producer, COUNT(*) AS filtered_synced_count\n"
        "  FROM synced_files sf\n"
        "  WHERE (sf.object_id, sf.file_name) IN (\n"
        "    SELECT d.object_id, d.file_name FROM downloadables d\n"
        "    WHERE d.numeric_object_id IN (SELECT numeric_id FROM matching)\n"
        "  )\n"
        "  GROUP BY sf.producer\n"
        ") fs ON fs.producer = po.producer\n";
  }
  sql += "WHERE ps.hidden = 0\n";
  sql += producer_order_by(sort);

  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, ids_json); !bound) return fail(bound.error());
  return read_summaries(*statement);
}

}  // namespace qb::catalog
