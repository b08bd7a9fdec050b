/*
 * Checks that a token stays live until the next call on the same state, which stops it and leaves
 * the new one running.
 */
#include "archives/preview_extraction_state.hpp"

#include <gtest/gtest.h>

namespace qb::archives {
namespace {

TEST(PreviewExtractionState, EachExtractionCancelsThePreviousOne) {
  PreviewExtractionState state;
  auto first = state.supersede();
  EXPECT_FALSE(first.stop_requested());
  auto second = state.supersede();
  EXPECT_TRUE(first.stop_requested());
  EXPECT_FALSE(second.stop_requested());
}

}  // namespace
}  // namespace qb::archives
