#pragma once

// The dashboard's producer cards: one summary per producer, narrowed by the library filter and
// ordered by its sort key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/queries/library_contract.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The ORDER BY clause for a sort key, compared exactly; unknown keys (and none) order by the
// latest library addition.
std::string_view producer_order_by(const std::optional<std::string>& sort);

// Every producer with listed objects, with its whole figures from the pre-computed summaries.
// Without `show_hidden`, hidden objects and hidden producers are left out.
Result<std::vector<FilteredProducerSummary>> query_all_producers(const CatalogConnection& connection,
                                                                 bool show_hidden,
                                                                 const std::optional<std::string>& sort);

// Where the unfiltered list's counts of each producer's objects and synced files come from.
enum class ProducerCounts {
  // Read from the counts the catalog keeps; counted when it keeps none yet.
  kept,
  // Counted over every object and synced file of the library.
  counted,
};

// `query_all_producers` with its counts taken from `counts`.
Result<std::vector<FilteredProducerSummary>> query_all_producers_by(const CatalogConnection& connection,
                                                                    bool show_hidden,
                                                                    const std::optional<std::string>& sort,
                                                                    ProducerCounts counts);

// The producers of the matching objects `candidates`, with file counts, synced counts and sizes
// over the matching objects only. Hidden producers are never listed; hidden objects count only
// with `show_hidden`.
Result<std::vector<FilteredProducerSummary>> query_matching_producers(
    const CatalogConnection& connection, std::span<const std::int64_t> candidates, bool show_hidden,
    const std::optional<std::string>& sort);

// Where the file count and size sum of a producer's matching files come from.
enum class MatchingFileFigures {
  // Summed out of every matching file's document.
  from_documents,
  // Taken from the producer summaries; equal only when every file of the library belongs to a
  // matching object.
  from_summaries,
  // Counted and summed here in one pass over the matching files' index, the synced files looked
  // up by their objects; left to the statement of `from_documents` when a stored value is of a
  // kind only SQLite should add up or compare, or the sizes have no column yet.
  from_file_pass,
};

// `query_matching_producers` with its file figures taken from `figures`, whatever the candidates
// cover (the candidates bound as the JSON array `ids_json`).
Result<std::vector<FilteredProducerSummary>> query_matching_producers_by(
    const CatalogConnection& connection, std::string_view ids_json, bool show_hidden,
    const std::optional<std::string>& sort, MatchingFileFigures figures);

}  // namespace qb::catalog
