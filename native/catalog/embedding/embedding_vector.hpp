#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::catalog {

// The catalog's vectors have this many values (1536 bytes as stored).
inline constexpr std::size_t kEmbeddingDimensions = 384;

// A unit-length vector of 32-bit floats (or all zeros when a text had no token to pool).
using EmbeddingVector = std::vector<float>;

// The stored and bound form: every value as 4 little-endian bytes, in order.
std::string embedding_to_bytes(const EmbeddingVector& vector);

// Mean of the model's per-token rows over the positions whose mask value is not 0, then scaled
// to unit length. `shape` is the output's dimensions: [batch, positions, H] gives per-token rows;
// any other rank counts as one position of H values (an already pooled output).
Result<EmbeddingVector> pool_and_normalize(std::span<const float> data, std::span<const std::int64_t> shape,
                                           std::span<const std::uint32_t> attention_mask);

}  // namespace qb::catalog
