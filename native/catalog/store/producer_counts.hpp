#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Each producer's number of per-object rows, of those hidden, and of synced-file records, kept
// in the table `producer_counts` under the producer value those rows hold. Triggers on
// `producer_objects` and `synced_files` keep it current whoever writes, so the unfiltered
// producer list reads one row per producer instead of counting every object and synced file of
// the library. A catalog written before the table existed gets it, filled, on its next writing
// open. Part of the schema's tables, not of its version: older builds read and write such a
// catalog unchanged, and its triggers keep counting for them.
Status ensure_producer_counts(const CatalogConnection& connection);

// Whether the catalog already has the table. A read-only connection to a catalog that no writer
// has opened since the table was introduced must count the rows instead.
Result<bool> has_producer_counts(const CatalogConnection& connection);

}  // namespace qb::catalog
