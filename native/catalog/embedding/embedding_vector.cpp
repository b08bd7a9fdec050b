/*
 * Turns a model's float output into one unit-length vector and writes vectors out as bytes.
 * Pooling checks the shape against the amount of data before it touches a row, adds up the rows
 * the mask keeps, divides by their number and scales by the length. The functions share no state
 * and work from their arguments alone.
 */
#include "catalog/embedding/embedding_vector.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qb::catalog {
namespace {

std::string shape_text(std::span<const std::int64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

}  // namespace

std::string embedding_to_bytes(const EmbeddingVector& vector) {
  std::string bytes;
  bytes.reserve(vector.size() * 4);
  for (float value : vector) {
    // Shifting the bit pattern gives the same byte order on any host: 1.0f is 0x3F800000 and comes
    // out as 00 00 80 3F.
    auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
    }
  }
  return bytes;
}

Result<EmbeddingVector> pool_and_normalize(std::span<const float> data, std::span<const std::int64_t> shape,
                                           std::span<const std::uint32_t> attention_mask) {
  if (shape.empty()) return fail("empty tensor shape");
  const std::int64_t hidden = shape.back();
  if (hidden < 0) return fail("tensor shape: " + shape_text(shape));
  std::int64_t positions = 1;
  if (shape.size() == 3) {
    positions = shape[1];
    if (positions < 0) return fail("tensor seq_len: " + shape_text(shape));
  }
  const auto h = static_cast<std::size_t>(hidden);
  const auto s = static_cast<std::size_t>(positions);
  // Only the first batch entry is read; a tensor too small for that is refused rather than read
  // past its end.
  if (h != 0 && s > data.size() / h) {
    return fail("tensor shape: " + shape_text(shape) + " holds only " + std::to_string(data.size()) +
                " values");
  }
  EmbeddingVector sum(h, 0.0f);
  std::size_t counted = 0;
  for (std::size_t i = 0; i < s && i < attention_mask.size(); ++i) {
    if (attention_mask[i] == 0) continue;
    // Row i starts at i * h: with shape [1, 3, 2], position 2 reads values 4 and 5.
    const float* row = data.data() + i * h;
    for (std::size_t j = 0; j < h; ++j) sum[j] += row[j];
    ++counted;
  }
  // With no counted position the sum is all zeros, and dividing by 0 would turn it into NaN.
  const float divisor = counted == 0 ? 1.0f : static_cast<float>(counted);
  float squares = 0.0f;
  for (float& value : sum) {
    value /= divisor;
    squares += value * value;
  }
  // The floor keeps a zero vector at zero instead of dividing by a zero length.
  const float length = std::max(std::sqrt(squares), 1e-12f);
  for (float& value : sum) value /= length;
  return sum;
}

}  // namespace qb::catalog
