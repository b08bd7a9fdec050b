/*
 * Checks the library totals on an empty catalog and on the shared test library with one extra
 * file. The fixture alias hides the result struct of the same name inside this namespace, so the
 * tests take results with `auto`.
 */
#include "catalog/queries/library_stats.hpp"

#include <gtest/gtest.h>

#include "catalog/testing/library_test.hpp"

namespace qb::catalog {
namespace {

using LibraryStats = testing::LibraryFixtureTest;

// Without a metadata row the stored total reads as NULL, which must become 0, while the generation
// time stays empty.
TEST_F(LibraryStats, EmptyCatalogIsAllZeroWithoutGenerationTime) {
  auto stats = read_library_stats(fixture_->connection());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->total_objects, 0);
  EXPECT_EQ(stats->total_files, 0);
  EXPECT_EQ(stats->total_size, 0);
  EXPECT_EQ(stats->producer_count, 0);
  EXPECT_EQ(stats->synced_count, 0);
  EXPECT_EQ(stats->generated_at, std::nullopt);
}

TEST_F(LibraryStats, TotalsCountEverythingHiddenIncluded) {
  ASSERT_TRUE(testing::add_test_library(*fixture_));
  ASSERT_TRUE(fixture_->write_meta(42, "2024-07-01T10:00:00.000Z"));
  // A file whose producer has no summary still counts with its own size.
  ASSERT_TRUE(fixture_->execute(
      "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
      "VALUES ('99', 'Nobody', 'p', 'n.zip', 99, '{\"size\":9}')"));

  auto stats = read_library_stats(fixture_->connection());
  ASSERT_TRUE(stats) << stats.error();
  // Comes from the metadata written above, not from counting objects.
  EXPECT_EQ(stats->total_objects, 42);
  EXPECT_EQ(stats->total_files, 8);
  // The summaries add up to 1172, and the extra file brings its own 9.
  EXPECT_EQ(stats->total_size, 1181);   // files without a size count 0
  EXPECT_EQ(stats->producer_count, 4);  // the hidden producer too
  EXPECT_EQ(stats->synced_count, 2);
  EXPECT_EQ(stats->generated_at, "2024-07-01T10:00:00.000Z");
}

}  // namespace
}  // namespace qb::catalog
