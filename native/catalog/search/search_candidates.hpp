#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/embedding/embedding_service.hpp"
#include "catalog/search/filter_request.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/statement.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Numeric object ids, the key of the per-object rows.
using ObjectIds = std::vector<std::int64_t>;

// Turns a search text into its query vector; the embedding service's `embed_text` in the app.
using TextEmbedder = std::function<Result<std::vector<float>>(std::string_view text)>;

struct VectorHit {
  std::int64_t numeric_id = 0;
  double distance = 0;
};

struct TagFacet {
  std::string normalized_tag;
  std::string display_name;
  std::int64_t object_count = 0;
};

// The objects a library filter narrows to: none when it restricts nothing (no search text and
// no tags), else the ids of the matching objects, as a set (an empty list: nothing matches). A
// search text is answered by full-text and vector search fused by rank, then narrowed to the
// requested tags; hidden objects stay in, callers apply their own rules. Without a search text,
// the tags narrow the visible objects (all of them when the filter shows hidden ones). When the
// vector half fails, it is logged and the full-text hits stand alone.
Result<std::optional<ObjectIds>> resolve_candidate_ids(const CatalogConnection& connection,
                                                       const TextEmbedder& embed,
                                                       const FilterRequest& filter);

// The same with the application's embedding service turning the search text into its vector.
Result<std::optional<ObjectIds>> resolve_candidate_ids(const CatalogConnection& connection,
                                                       EmbeddingService& embedding,
                                                       const FilterRequest& filter);

// The search-text embedder of the application: `embed_text` of the service.
TextEmbedder service_embedder(EmbeddingService& embedding);

// The objects a search text finds, best first: full-text and vector hits fused by rank, hidden
// ones included. When the vector half fails, the failure is logged under `caller` and the
// full-text hits stand alone; only a failing full-text search fails the whole.
Result<ObjectIds> hybrid_search(const CatalogConnection& connection, const TextEmbedder& embed,
                                std::string_view query, std::string_view caller);

// Full-text hits for a search text, best first; every matching object. A text the full-text
// engine refuses as a query is tried once more with each word quoted; if that fails too there are
// no hits. Fails only when the statement cannot be prepared (no index, for instance).
Result<ObjectIds> fts_candidates(const CatalogConnection& connection, std::string_view text);

// The `k` nearest objects to the search text's vector, nearest first, each nearer than
// `max_distance` (Euclidean, on unit vectors). Fails with the embedder's text, or the database's
// when the vector statement cannot be prepared.
Result<std::vector<VectorHit>> vector_candidates(const CatalogConnection& connection,
                                                 const TextEmbedder& embed, std::string_view text,
                                                 std::int64_t k, double max_distance);

// Same, with a query vector already at hand.
Result<std::vector<VectorHit>> nearest_objects(const CatalogConnection& connection,
                                               std::span<const float> query, std::int64_t k,
                                               double max_distance);

// The number of nearest neighbours a search asks for in this catalog (5 when it cannot count).
std::int64_t search_neighbour_count(const CatalogConnection& connection);

// Every object that is neither hidden nor of a hidden producer; with `show_hidden`, every object.
Result<ObjectIds> visible_object_ids(const CatalogConnection& connection, bool show_hidden);

// The ids among `ids` that carry every tag of `tags` (compared by normalised form; two tags that
// normalise alike count once). Either list empty: `ids` unchanged.
Result<ObjectIds> filter_by_tags(const CatalogConnection& connection, std::span<const std::int64_t> ids,
                                 std::span<const std::string> tags);

// The 48 tags carried by most of `ids`, most first.
// The rows of a facet statement whose columns are (normalized tag, display name, count).
Result<std::vector<TagFacet>> read_tag_facets(Statement& select);

Result<std::vector<TagFacet>> tag_facets(const CatalogConnection& connection,
                                         std::span<const std::int64_t> ids);

}  // namespace qb::catalog
