/*
 * Pins the JSON written for both kinds of FilterError: an object with one key, named by the kind,
 * holding the message.
 */
#include "shell/filter_error.hpp"

#include <gtest/gtest.h>

namespace qb::shell {
namespace {

TEST(ErrorWriters, FilterErrorIsKeyedByItsKind) {
  EXPECT_EQ(write_result(FilterError{FilterError::Kind::invalid_filter, "unauthorized_sync_dir"}),
            R"({"InvalidFilter":"unauthorized_sync_dir"})");
  EXPECT_EQ(write_result(FilterError{FilterError::Kind::database, "no_catalog"}),
            R"({"Database":"no_catalog"})");
}

}  // namespace
}  // namespace qb::shell
