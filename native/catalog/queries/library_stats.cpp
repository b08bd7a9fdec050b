#include "catalog/queries/library_stats.hpp"

#include "catalog/store/query_columns.hpp"

namespace qb::catalog {

Result<LibraryStats> read_library_stats(const CatalogConnection& connection) {
  // The size total adds the per-producer totals the index writer keeps in the summaries, and
  // reads sizes out of file documents only for files whose producer has no summary. Summing every
  // document instead means parsing each file's JSON (archive listings included) on every
  // refetch, which the sidebar does after each catalog change.
  auto statement = connection.prepare(
      "SELECT\n"
      "  (SELECT COALESCE(total_objects, 0) FROM library_meta WHERE singleton = 1),\n"
      "  (SELECT COUNT(*) FROM downloadables),\n"
      "  (SELECT COALESCE(SUM(total_size), 0) FROM producer_summaries)\n"
      "    + (SELECT COALESCE(SUM(json_extract(d.payload, '$.size')), 0) FROM downloadables d\n"
      "       WHERE d.producer IN (\n"
      // Each distinct producer by one index seek after the previous one, instead of
      // visiting every file's index entry.
      "         WITH RECURSIVE producers(name) AS (\n"
      "           SELECT MIN(producer) FROM downloadables\n"
      "           UNION ALL\n"
      "           SELECT (SELECT MIN(producer) FROM downloadables WHERE producer > name)\n"
      "           FROM producers WHERE name IS NOT NULL)\n"
      "         SELECT name FROM producers\n"
      "         WHERE name IS NOT NULL AND name NOT IN (SELECT producer FROM producer_summaries))),\n"
      "  (SELECT COUNT(*) FROM producer_summaries),\n"
      "  (SELECT COUNT(*) FROM synced_files),\n"
      "  (SELECT generated_at FROM library_meta WHERE singleton = 1)");
  if (!statement) return fail(statement.error());
  auto has_row = statement->step();
  if (!has_row) return fail(has_row.error());
  if (!*has_row) return fail("library totals returned no row");

  LibraryStats stats;
  std::optional<std::int64_t> total_objects;
  if (auto read = read_columns(*statement, total_objects, stats.total_files, stats.total_size,
                               stats.producer_count, stats.synced_count, stats.generated_at);
      !read) {
    return fail(read.error());
  }
  stats.total_objects = total_objects.value_or(0);
  return stats;
}

}  // namespace qb::catalog
