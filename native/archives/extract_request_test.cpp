/*
 * Checks that reading a request from unfit JSON names the structure in the error text.
 */
#include "archives/extract_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb::archives {
namespace {

TEST(ExtractRequestReader, NamesItsStructureInKindAndLengthMessages) {
  auto wrong_kind = read_value<ExtractRequest>(Json(true));
  ASSERT_FALSE(wrong_kind);
  EXPECT_EQ(wrong_kind.error(), "invalid type: boolean `true`, expected struct ExtractRequest");
  // An empty array is a fault of length, not of kind: 0 against the five listed members.
  auto empty = read_value<ExtractRequest>(Json::array());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid length 0, expected struct ExtractRequest with 5 elements");
}

}  // namespace
}  // namespace qb::archives
