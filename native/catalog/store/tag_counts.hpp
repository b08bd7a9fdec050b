#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// How many objects carry each normalised tag, counting the tag rows of objects that have a
// per-object row (hidden ones included), kept in the table `tag_counts` with one of those rows'
// display names. Triggers on `object_tags` and `producer_objects` keep it current whoever writes,
// so the tag pills of the whole library read the few most frequent tags from an index instead of
// counting every tag row. A catalog written before the table existed gets it, filled, on its next
// writing open. Part of the schema's tables, not of its version: older builds read and write such
// a catalog unchanged, and its triggers keep counting for them.
Status ensure_tag_counts(const CatalogConnection& connection);

// Whether the catalog already has the table. A read-only connection to a catalog that no writer
// has opened since the table was introduced must count the tag rows instead.
Result<bool> has_tag_counts(const CatalogConnection& connection);

}  // namespace qb::catalog
