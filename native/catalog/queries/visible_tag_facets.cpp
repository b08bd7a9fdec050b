#include "catalog/queries/visible_tag_facets.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "catalog/store/id_list_json.hpp"
#include "catalog/store/tag_counts.hpp"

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

// The objects with a per-object row that the visible library leaves out: hidden ones, those of a
// hidden producer and those of a producer without a summary. Usually few, found through small
// indexes and the producer index.
Result<std::vector<std::int64_t>> invisible_object_ids(const CatalogConnection& connection) {
  auto select = connection.prepare(
      "SELECT numeric_id FROM producer_objects WHERE hidden <> 0\n"
      "UNION\n"
      "SELECT po.numeric_id FROM producer_objects po WHERE po.producer IN (\n"
      "  SELECT producer FROM producer_summaries WHERE hidden <> 0\n"
      "  UNION ALL\n"
      "  SELECT p.producer FROM (SELECT DISTINCT producer FROM producer_objects) p\n"
      "  WHERE NOT EXISTS (SELECT 1 FROM producer_summaries ps WHERE ps.producer = p.producer))");
  if (!select) return fail(std::move(select.error()));
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = select->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return ids;
    ids.push_back(select->column_int64(0));
  }
}

// How many of `ids` carry each tag, into `counts`.
Status count_tag_carriers(const CatalogConnection& connection, const std::string& ids_json,
                          std::unordered_map<std::string, std::int64_t>& counts) {
  auto select = connection.prepare(
      "SELECT normalized_tag, COUNT(*) FROM object_tags\n"
      "WHERE numeric_id IN (SELECT value FROM json_each(?1)) GROUP BY normalized_tag");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = select->bind(1, ids_json); !ok) return ok;
  for (;;) {
    auto row = select->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
    counts.emplace(select->column_text(0).value_or(""), select->column_int64(1));
  }
}

// As many rows as the facet statement answers.
constexpr std::size_t kMaxFacets = 48;

bool facet_order(const TagFacet& a, const TagFacet& b) {
  if (a.object_count != b.object_count) return a.object_count > b.object_count;
  return a.normalized_tag < b.normalized_tag;
}

// The facets from the kept counts, less the tag rows of the objects the visible library leaves
// out. The counts are read most frequent first; a count only shrinks by the subtraction, so the
// reading stops once no later tag can enter the first kMaxFacets.
Result<std::vector<TagFacet>> facets_from_counts(const CatalogConnection& connection, bool show_hidden) {
  std::vector<std::int64_t> invisible;
  if (!show_hidden) {
    auto ids = invisible_object_ids(connection);
    if (!ids) return fail(std::move(ids.error()));
    invisible = std::move(*ids);
  }
  const std::string invisible_json = id_list_json(invisible);
  std::unordered_map<std::string, std::int64_t> left_out;
  if (!invisible.empty()) {
    if (auto ok = count_tag_carriers(connection, invisible_json, left_out); !ok)
      return fail(std::move(ok.error()));
  }

  auto select = connection.prepare(
      "SELECT normalized_tag, display_name, object_count FROM tag_counts\n"
      "ORDER BY object_count DESC, normalized_tag");
  if (!select) return fail(std::move(select.error()));
  std::vector<TagFacet> facets;
  for (;;) {
    auto row = select->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    if (select->column_type(0) != SQLITE_TEXT || select->column_type(1) != SQLITE_TEXT ||
        select->column_type(2) != SQLITE_INTEGER) {
      return fail("tag facet row is malformed");
    }
    const std::int64_t stored = select->column_int64(2);
    if (facets.size() >= kMaxFacets) {
      std::nth_element(facets.begin(), facets.begin() + (kMaxFacets - 1), facets.end(), facet_order);
      facets.resize(kMaxFacets);
      if (stored < facets[kMaxFacets - 1].object_count) break;
    }
    TagFacet facet{*select->column_text(0), *select->column_text(1), stored};
    if (const auto found = left_out.find(facet.normalized_tag); found != left_out.end())
      facet.object_count -= found->second;
    if (facet.object_count > 0) facets.push_back(std::move(facet));
  }
  std::sort(facets.begin(), facets.end(), facet_order);
  if (facets.size() > kMaxFacets) facets.resize(kMaxFacets);

  // A tag that left-out objects carry may be spelled by them alone as stored: show a visible spelling.
  auto name = connection.prepare(
      "SELECT ot.display_name FROM object_tags ot JOIN producer_objects po ON po.numeric_id = ot.numeric_id\n"
      "WHERE ot.normalized_tag = ?1 AND ot.numeric_id NOT IN (SELECT value FROM json_each(?2)) LIMIT 1");
  if (!name) return fail(std::move(name.error()));
  for (TagFacet& facet : facets) {
    if (!left_out.contains(facet.normalized_tag)) continue;
    name->reset();
    if (auto ok = name->bind(1, facet.normalized_tag); !ok) return fail(std::move(ok.error()));
    if (auto ok = name->bind(2, invisible_json); !ok) return fail(std::move(ok.error()));
    auto row = name->step();
    if (!row) return fail(std::move(row.error()));
    if (*row) facet.display_name = name->column_text(0).value_or(facet.display_name);
  }
  return facets;
}

}  // namespace

Result<std::vector<TagFacet>> visible_tag_facets(const CatalogConnection& connection, bool show_hidden) {
  auto counted = has_tag_counts(connection);
  if (!counted) return fail(std::move(counted.error()));
  if (*counted) return facets_from_counts(connection, show_hidden);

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
