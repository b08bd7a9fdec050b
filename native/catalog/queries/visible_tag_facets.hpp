#pragma once

// The tag counts of the whole visible library, the tag pills' answer when nothing filters it.

#include <vector>

#include "catalog/search/search_candidates.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// `tag_facets` over `visible_object_ids(connection, show_hidden)`, counted without building and
// binding the list of every visible id.
Result<std::vector<TagFacet>> visible_tag_facets(const CatalogConnection& connection, bool show_hidden);

}  // namespace qb::catalog
