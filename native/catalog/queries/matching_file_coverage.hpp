#pragma once

// Whether the objects a filter matches hold every file of the library, which lets a filtered
// producer list take each producer's file figures from its summary.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The matching objects, found to hold every file of the library.
struct MatchingObjectsHoldingEveryFile {
  // Each producer with matching objects and their count, as one JSON object; none when a
  // producer's name is not text or holds a character the object cannot carry.
  std::optional<std::string> counts_json;
};

// The matching objects (the listed objects among `candidates`, numeric ids in any order with
// repeats allowed; hidden ones only with `show_hidden`) when every file of the library belongs
// to one of them, none when a file belongs to another object or to none.
Result<std::optional<MatchingObjectsHoldingEveryFile>> matching_objects_holding_every_file(
    const CatalogConnection& connection, std::span<const std::int64_t> candidates, bool show_hidden);

// Whether every file of the library belongs to one of the matching objects.
Result<bool> matching_objects_hold_every_file(const CatalogConnection& connection,
                                              std::span<const std::int64_t> candidates, bool show_hidden);

}  // namespace qb::catalog
