#pragma once

// Whether the objects a filter matches hold every file of the library, which lets a filtered
// producer list take each producer's file figures from its summary.

#include <cstdint>
#include <span>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Whether every file of the library belongs to one of the matching objects: the listed objects
// among `candidates` (numeric ids, in any order, repeats allowed), hidden ones only with
// `show_hidden`.
Result<bool> matching_objects_hold_every_file(const CatalogConnection& connection,
                                              std::span<const std::int64_t> candidates, bool show_hidden);

}  // namespace qb::catalog
