#pragma once

// The figures of a filtered producer list, gathered by looking up each matching object and adding
// up the figures the catalog keeps of its files, or, where it keeps none it can answer from, its
// files in their index and the synced files of its object id, instead of a statement that finds
// the matching objects three times, reads their files twice and looks each file up among the
// synced files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

struct ProducerFileFigures {
  std::int64_t matching_objects = 0;
  std::int64_t file_count = 0;
  std::int64_t synced_count = 0;
  std::int64_t total_size = 0;
};

// Keyed by the producer that the object's, the file's or the synced file's row names.
using FileFiguresByProducer = std::unordered_map<std::string, ProducerFileFigures>;

struct MatchingFigures {
  FileFiguresByProducer by_producer;
  // Each producer with matching objects and their count, as one JSON object.
  std::string matching_objects_json;
};

// The figures of the matching objects `ids_json` (a JSON array of numeric ids; hidden objects
// match only with `show_hidden`) and of their files: each producer's count of matching objects,
// file count and size sum, and its synced files that are a matching file. The catalog must keep
// its file sizes in their own column. None when a stored value is of a kind only SQLite should
// add up or compare (a size that is not an integer, a sum beyond 64 bits, a name that is not
// text or holds a control character), or when `ids_json` is not an array of integers as id lists
// are written: the caller leaves the figures to a statement then.
Result<std::optional<MatchingFigures>> read_matching_figures(const CatalogConnection& connection,
                                                             std::string_view ids_json, bool show_hidden);

}  // namespace qb::catalog
