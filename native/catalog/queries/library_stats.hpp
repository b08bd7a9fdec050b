#pragma once

#include "catalog/queries/library_contract.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Totals of the whole library, hidden producers and objects included, from one snapshot.
Result<LibraryStats> read_library_stats(const CatalogConnection& connection);

}  // namespace qb::catalog
