#pragma once

// The tag pills above the producer cards: the tags of the objects the library filter leaves,
// counted, trimmed of redundant prefixes, selected ones first.

#include <vector>

#include "catalog/queries/library_contract.hpp"
#include "catalog/search/filter_request.hpp"
#include "catalog/search/search_candidates.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// With a search text, the tags of every search hit are counted (hidden ones included, and
// whatever tags are selected), so selecting a pill never makes the others vanish. Without one,
// the tags of the visible objects that carry every selected tag.
Result<std::vector<FilteredTagEntry>> query_filtered_tags(const CatalogConnection& connection,
                                                          const TextEmbedder& embed,
                                                          const FilterRequest& filter);

}  // namespace qb::catalog
