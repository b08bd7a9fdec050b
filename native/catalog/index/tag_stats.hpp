#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Recomputes `tag_stats` from the tags of every object that has a per-object row: per normalised
// tag, how many producers and objects carry it. One transaction; on failure the former rows stay.
Status rebuild_tag_stats(const CatalogConnection& connection);

}  // namespace qb::catalog
