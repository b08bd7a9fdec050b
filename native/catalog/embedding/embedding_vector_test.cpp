#include "catalog/embedding/embedding_vector.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qb::catalog {
namespace {

using Shape = std::vector<std::int64_t>;
using Mask = std::vector<std::uint32_t>;

void expect_near(const EmbeddingVector& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "at " << i;
}

TEST(PoolAndNormalize, AveragesMaskedRowsToUnitLength) {
  const std::vector<float> rows = {1, 2, 3, 4, 100, 100};
  const float n = std::sqrt(13.0f);
  struct Case {
    const char* name;
    Shape shape;
    Mask mask;
    std::vector<float> expected;
  };
  const Case cases[] = {
      // padding (mask 0) never enters the mean
      {"masked tail", {1, 3, 2}, {1, 1, 0}, {2 / n, 3 / n}},
      // positions past the end of the mask do not count either
      {"short mask", {1, 3, 2}, {1, 1}, {2 / n, 3 / n}},
      {"one position", {1, 3, 2}, {0, 1, 0}, {3 / 5.0f, 4 / 5.0f}},
      // no counting position: divisor 1, the zero vector comes back without error
      {"all masked", {1, 3, 2}, {0, 0, 0}, {0, 0}},
      // an already pooled output [1, H] is one position
      {"pooled", {1, 2}, {1, 0, 0}, {1 / std::sqrt(5.0f), 2 / std::sqrt(5.0f)}},
      {"pooled masked", {1, 2}, {0, 1, 1}, {0, 0}},
      {"no values", {1, 3, 0}, {1, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pooled = pool_and_normalize(rows, c.shape, c.mask);
    ASSERT_TRUE(pooled.has_value()) << pooled.error();
    expect_near(*pooled, c.expected);
  }
}

TEST(PoolAndNormalize, RefusesShapesItCannotRead) {
  const std::vector<float> rows = {1, 2, 3, 4};
  struct Case {
    Shape shape;
    const char* error;
  };
  const Case cases[] = {
      {{}, "empty tensor shape"},
      {{1, 2, -1}, "tensor shape: [1, 2, -1]"},
      {{1, -2, 2}, "tensor seq_len: [1, -2, 2]"},
      // more positions than values must not read past the data
      {{1, 3, 2}, "tensor shape: [1, 3, 2] holds only 4 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto pooled = pool_and_normalize(rows, c.shape, Mask{1, 1, 1});
    ASSERT_FALSE(pooled.has_value());
    EXPECT_EQ(pooled.error(), c.error);
  }
}

TEST(EmbeddingToBytes, WritesLittleEndianFloats) {
  EXPECT_EQ(embedding_to_bytes({1.0f, -2.0f}), std::string("\x00\x00\x80\x3f\x00\x00\x00\xc0", 8));
  EXPECT_EQ(embedding_to_bytes(EmbeddingVector(kEmbeddingDimensions, 0.5f)).size(), 1536u);
}

}  // namespace
}  // namespace qb::catalog
