#include "catalog/queries/visible_tag_facets.hpp"

#include <sqlite3.h>

namespace qb::catalog {

namespace {

// True when the visible library is every object: nothing hidden, no hidden producer and every
// object's producer summarised. Tag rows are written and removed together with their object's
// row, so then every tag row counts and no row needs checking against the visible ids.
Result<bool> everything_visible(const CatalogConnection& connection, bool show_hidden) {
  if (show_hidden) return true;
  auto select = connection.prepare(
      "SELECT NOT EXISTS (SELECT 1 FROM producer_summaries WHERE hidden <> 0)\n"
      "   AND NOT EXISTS (SELECT 1 FROM producer_objects WHERE hidden <> 0)\n"
      "   AND NOT EXISTS (SELECT 1 FROM (SELECT DISTINCT producer FROM producer_objects) p\n"
      "                   WHERE NOT EXISTS (SELECT 1 FROM producer_summaries ps\n"
      "                                     WHERE ps.producer = p.producer))");
  if (!select) return fail(std::move(select.error()));
  auto row = select->step();
  if (!row) return fail(std::move(row.error()));
  return *row && select->column_int64(0) != 0;
}

}  // namespace

Result<std::vector<TagFacet>> visible_tag_facets(const CatalogConnection& connection, bool show_hidden) {
  auto all_visible = everything_visible(connection, show_hidden);
  if (!all_visible) return fail(std::move(all_visible.error()));

  // The tag-ordered index streams the rows group by group, so the ~8 tag rows per object are
  // never sorted; only the per-tag counts are. A tag row is unique per object and tag, so
  // COUNT(*) equals the number of distinct objects carrying the tag. The unary plus keeps the
  // planner from seeking the ids one by one (and sorting every row) instead.
  std::string sql =
      "SELECT ot.normalized_tag, ot.display_name, COUNT(*) AS cnt\n"
      "FROM object_tags ot\n";
  if (!*all_visible) {
    sql +=
        "WHERE +ot.numeric_id IN (\n"
        "  SELECT po.numeric_id FROM producer_objects po\n"
        "  JOIN producer_summaries ps ON ps.producer = po.producer\n"
        "  WHERE po.hidden = 0 AND ps.hidden = 0\n"
        ")\n";
  }
  sql +=
      "GROUP BY ot.normalized_tag\n"
      "ORDER BY cnt DESC, ot.normalized_tag\n"
      "LIMIT 48";
  auto select = connection.prepare(sql);
  if (!select) return fail(std::move(select.error()));
  return read_tag_facets(*select);
}

}  // namespace qb::catalog
