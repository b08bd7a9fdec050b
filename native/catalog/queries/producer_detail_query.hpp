#pragma once

// The producer panel: one producer's objects, each with its files, sizes, on-disk state, tags
// and hidden flag.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "catalog/queries/library_contract.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The objects of `producer` (compared exactly) in name order, case ignored, each object once
// with its files in name order. `candidates` restricts the objects when given (an empty list
// matches nothing); hidden objects are listed only with `show_hidden`. The sync filter keeps or
// drops whole objects.
Result<std::vector<ProducerDetailObject>> query_producer_detail(
    const CatalogConnection& connection, std::string_view producer, bool show_hidden,
    const std::optional<std::vector<std::int64_t>>& candidates, SyncFilter sync_filter);

// Whether an object with these counts stays under the sync filter.
bool passes_sync_filter(SyncFilter sync_filter, std::int64_t synced_count, std::int64_t file_count);

}  // namespace qb::catalog
