#include "catalog/search/search_candidates.hpp"

#include <set>
#include <span>

#include "catalog/embedding/embedding_vector.hpp"
#include "catalog/embedding/tags.hpp"
#include "catalog/search/fts_query.hpp"
#include "catalog/search/rank_fusion.hpp"
#include "catalog/search/search_text.hpp"
#include "catalog/store/id_list_json.hpp"
#include "catalog/store/query_columns.hpp"
#include "core/log.hpp"

namespace qb::catalog {
namespace {

// Fused vector hits must be at least this close: between unit vectors, a Euclidean distance
// below 1 is a cosine similarity above 0.5.
constexpr double kMaxVectorDistance = 1.0;

// Column weights of bm25, in the index's column order: the id is not text to match; a hit in the
// name counts most, then the pack, the producer, the tags, the description and the synonyms.
constexpr std::string_view kFtsStatement =
    "SELECT rowid, bm25(search_index, 0, 5.0, 10.0, 8.0, 4.0, 1.0, 0.5) AS rank\n"
    "FROM search_index\n"
    "WHERE search_index MATCH ?1\n"
    "ORDER BY rank";

// sqlite-vec answers a k-nearest query through its `k` constraint; a LIMIT is not passed down to
// it by every SQLite version.
constexpr std::string_view kVectorStatement =
    "SELECT numeric_id, distance\n"
    "FROM object_embeddings\n"
    "WHERE embedding MATCH ?1\n"
    "AND k = ?2\n"
    "ORDER BY distance";

constexpr std::string_view kMapCatalogIntoMemory = "PRAGMA mmap_size = 1073741824";

enum class FtsOutcome { hits, rejected };

// Runs one full-text query. A query the engine refuses fails on its first step; a step that fails
// later ends the list with what was read.
Result<FtsOutcome> run_fts_query(const CatalogConnection& connection, const std::string& query,
                                 ObjectIds& hits) {
  auto select = connection.prepare(kFtsStatement);
  if (!select) return fail(std::move(select.error()));
  if (auto ok = select->bind(1, query); !ok) return fail(std::move(ok.error()));
  for (bool first = true;; first = false) {
    auto row = select->step();
    if (!row) return first ? FtsOutcome::rejected : FtsOutcome::hits;
    if (!*row) return FtsOutcome::hits;
    if (select->column_type(0) == SQLITE_INTEGER) hits.push_back(select->column_int64(0));
  }
}

// Reads its one column by hand, as the full-text loop does: both step once per object of the
// library, and the strict row reader's calls and result cost a few percent of such a bare scan.
Result<ObjectIds> read_ids(Statement& select) {
  ObjectIds ids;
  for (;;) {
    auto row = select.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return ids;
    if (select.column_type(0) != SQLITE_INTEGER) return fail("object id is not an integer");
    ids.push_back(select.column_int64(0));
  }
}

}  // namespace

Result<ObjectIds> fts_candidates(const CatalogConnection& connection, std::string_view text) {
  ObjectIds hits;
  const std::string query = fts_query_text(text);
  if (query.empty()) return hits;
  auto outcome = run_fts_query(connection, query, hits);
  if (!outcome) return fail(std::move(outcome.error()));
  if (*outcome == FtsOutcome::rejected) {
    // Punctuation in a word ("T-Rex", "dragon's", "1/72") reads as query syntax; quoted, the
    // word is tokenised like the indexed text. A valid query is never rewritten.
    outcome = run_fts_query(connection, quoted_fts_query_text(text), hits);
    if (!outcome) return fail(std::move(outcome.error()));
  }
  return hits;
}

Result<std::vector<VectorHit>> nearest_objects(const CatalogConnection& connection,
                                               std::span<const float> query, std::int64_t k,
                                               double max_distance) {
  // Every search reads all stored vectors. Mapped into memory they come straight from the
  // operating system's cache; read page by page they cost one system call and one copy each,
  // several times the distance computation itself. Without the mapping a search is only slower.
  (void)connection.execute(kMapCatalogIntoMemory);
  auto select = connection.prepare(kVectorStatement);
  if (!select) return fail(std::move(select.error()));
  const std::string bytes = embedding_to_bytes(EmbeddingVector(query.begin(), query.end()));
  if (auto ok = select->bind_blob(1, std::as_bytes(std::span(bytes))); !ok)
    return fail(std::move(ok.error()));
  if (auto ok = select->bind(2, k); !ok) return fail(std::move(ok.error()));
  std::vector<VectorHit> hits;
  for (;;) {
    // A vector of the wrong length fails here: no hits rather than an error.
    auto row = select->step();
    if (!row || !*row) return hits;
    VectorHit hit;
    if (read_columns(*select, hit.numeric_id, hit.distance) && hit.distance < max_distance) {
      hits.push_back(hit);
    }
  }
}

Result<std::vector<VectorHit>> vector_candidates(const CatalogConnection& connection,
                                                 const TextEmbedder& embed, std::string_view text,
                                                 std::int64_t k, double max_distance) {
  if (!embed) return fail("no embedding service");
  auto query = embed(text);
  if (!query) return fail(std::move(query.error()));
  return nearest_objects(connection, *query, k, max_distance);
}

std::int64_t search_neighbour_count(const CatalogConnection& connection) {
  auto count = connection.prepare("SELECT COUNT(*) FROM producer_objects");
  if (!count) return nearest_neighbour_count(0);
  auto row = count->step();
  std::int64_t objects = 0;
  if (!row || !*row || !read_columns(*count, objects)) return nearest_neighbour_count(0);
  return nearest_neighbour_count(objects);
}

Result<ObjectIds> visible_object_ids(const CatalogConnection& connection, bool show_hidden) {
  auto select = connection.prepare(show_hidden ? "SELECT numeric_id FROM producer_objects"
                                               : "SELECT po.numeric_id FROM producer_objects po\n"
                                                 "JOIN producer_summaries ps ON ps.producer = po.producer\n"
                                                 "WHERE po.hidden = 0 AND ps.hidden = 0");
  if (!select) return fail(std::move(select.error()));
  return read_ids(*select);
}

Result<ObjectIds> filter_by_tags(const CatalogConnection& connection, std::span<const std::int64_t> ids,
                                 std::span<const std::string> tags) {
  if (ids.empty() || tags.empty()) return ObjectIds(ids.begin(), ids.end());
  std::set<std::string> keys;
  for (const std::string& tag : tags) keys.insert(normalize_tag(tag));
  Json key_list = Json::array();
  for (const std::string& key : keys) key_list.push_back(key);

  // Both lists travel as one JSON parameter each, so their length is never bounded by the
  // number of parameters a statement may have.
  auto select = connection.prepare(
      "SELECT numeric_id FROM object_tags\n"
      "WHERE numeric_id IN (SELECT value FROM json_each(?1))\n"
      "AND normalized_tag IN (SELECT value FROM json_each(?2))\n"
      "GROUP BY numeric_id\n"
      "HAVING COUNT(DISTINCT normalized_tag) = ?3");
  if (!select) return fail(std::move(select.error()));
  for (auto ok : {select->bind(1, id_list_json(ids)), select->bind(2, to_compact(key_list)),
                  select->bind(3, static_cast<std::int64_t>(keys.size()))}) {
    if (!ok) return fail(std::move(ok.error()));
  }
  return read_ids(*select);
}

Result<std::vector<TagFacet>> tag_facets(const CatalogConnection& connection,
                                         std::span<const std::int64_t> ids) {
  auto select = connection.prepare(
      "SELECT ot.normalized_tag, ot.display_name, COUNT(DISTINCT ot.numeric_id) AS cnt\n"
      "FROM object_tags ot\n"
      "WHERE ot.numeric_id IN (SELECT value FROM json_each(?1))\n"
      "GROUP BY ot.normalized_tag\n"
      "ORDER BY cnt DESC, ot.normalized_tag\n"
      "LIMIT 48");
  if (!select) return fail(std::move(select.error()));
  if (auto ok = select->bind(1, id_list_json(ids)); !ok) return fail(std::move(ok.error()));
  return read_tag_facets(*select);
}

Result<std::vector<TagFacet>> read_tag_facets(Statement& select) {
  std::vector<TagFacet> facets;
  for (;;) {
    auto row = select.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return facets;
    TagFacet facet;
    if (!read_columns(select, facet.normalized_tag, facet.display_name, facet.object_count)) {
      return fail("tag facet row is malformed");
    }
    facets.push_back(std::move(facet));
  }
}

Result<ObjectIds> hybrid_search(const CatalogConnection& connection, const TextEmbedder& embed,
                                std::string_view query, std::string_view caller) {
  auto text_hits = fts_candidates(connection, query);
  if (!text_hits) return fail(std::move(text_hits.error()));
  ObjectIds vector_ids;
  auto vector_hits =
      vector_candidates(connection, embed, query, search_neighbour_count(connection), kMaxVectorDistance);
  if (vector_hits) {
    for (const VectorHit& hit : *vector_hits) vector_ids.push_back(hit.numeric_id);
  } else {
    log::error("catalog", "[" + std::string(caller) +
                              "] vector search failed, falling back to FTS-only: " + vector_hits.error());
  }
  return fuse_rankings(*text_hits, vector_ids);
}

Result<std::optional<ObjectIds>> resolve_candidate_ids(const CatalogConnection& connection,
                                                       const TextEmbedder& embed,
                                                       const FilterRequest& filter) {
  const std::string_view query = search_query_text(filter.search);
  const bool show_hidden = filter.show_hidden.value_or(false);
  if (query.empty()) {
    if (filter.tags.empty()) return std::optional<ObjectIds>();
    auto visible = visible_object_ids(connection, show_hidden);
    if (!visible) return fail(std::move(visible.error()));
    auto tagged = filter_by_tags(connection, *visible, filter.tags);
    if (!tagged) return fail(std::move(tagged.error()));
    return std::optional(std::move(*tagged));
  }

  auto fused = hybrid_search(connection, embed, query, "resolve_candidate_ids");
  if (!fused) return fail(std::move(fused.error()));
  if (filter.tags.empty()) return std::optional(std::move(*fused));
  auto tagged = filter_by_tags(connection, *fused, filter.tags);
  if (!tagged) return fail(std::move(tagged.error()));
  return std::optional(std::move(*tagged));
}

}  // namespace qb::catalog
