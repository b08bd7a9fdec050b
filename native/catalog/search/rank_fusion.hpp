#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qb::catalog {

// Reciprocal-rank fusion of the full-text and the vector ranking: each position r (from 0) of
// either list adds 1 / (60 + r) to its id, and the ids come back by total score, highest first.
// Equal scores keep the order in which the ids first appeared (full-text list first), so the
// answer is the same on every call.
std::vector<std::int64_t> fuse_rankings(std::span<const std::int64_t> fts_ids,
                                        std::span<const std::int64_t> vector_ids);

// How many nearest neighbours a search asks the vector index for in a library of `object_count`
// objects: the square root, rounded up, kept between 5 and 50.
std::int64_t nearest_neighbour_count(std::int64_t object_count);

}  // namespace qb::catalog
