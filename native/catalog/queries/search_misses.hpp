#pragma once

// Search texts that found no producer, counted so the most common gaps in the library can be
// listed.

#include <filesystem>
#include <string_view>
#include <vector>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/queries/library_contract.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

inline constexpr int kMaxSearchMisses = 50;

// Counts one miss of `term` (already trimmed) on a writing connection of its own. Counting is a
// side note to a search that already has its answer, so a failure is logged, never answered.
void record_search_miss(const std::filesystem::path& sync_dir, std::string_view term,
                        const ReactiveLayer& layer);

// The most frequent misses first, at most `kMaxSearchMisses`.
Result<std::vector<SearchMiss>> read_search_misses(const CatalogConnection& connection);

}  // namespace qb::catalog
