#include "catalog/queries/visible_tag_facets.hpp"

#include <sqlite3.h>

namespace qb::catalog {

Result<std::vector<TagFacet>> visible_tag_facets(const CatalogConnection& connection, bool show_hidden) {
  // The tag-ordered index streams the rows group by group, so the ~8 tag rows per object are
  // never sorted; only the per-tag counts are. A tag row is unique per object and tag, so
  // COUNT(*) equals the number of distinct objects carrying the tag. The unary plus keeps the
  // planner from seeking the ids one by one (and sorting every row) instead.
  std::string sql =
      "SELECT ot.normalized_tag, ot.display_name, COUNT(*) AS cnt\n"
      "FROM object_tags ot\n"
      "WHERE +ot.numeric_id IN (\n";
  sql += show_hidden ? "  SELECT numeric_id FROM producer_objects\n"
                     : "  SELECT po.numeric_id FROM producer_objects po\n"
                       "  JOIN producer_summaries ps ON ps.producer = po.producer\n"
                       "  WHERE po.hidden = 0 AND ps.hidden = 0\n";
  sql +=
      ")\n"
      "GROUP BY ot.normalized_tag\n"
      "ORDER BY cnt DESC, ot.normalized_tag\n"
      "LIMIT 48";
  auto select = connection.prepare(sql);
  if (!select) return fail(std::move(select.error()));
  return read_tag_facets(*select);
}

}  // namespace qb::catalog
