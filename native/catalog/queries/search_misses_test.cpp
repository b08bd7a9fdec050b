/*
 * Records misses through record_search_miss and reads them back through a separate read-only
 * connection, so the tests see what was really committed. They cover how terms are told apart, the
 * order and limit of the list, and a folder in which no catalog can be opened.
 */
#include "catalog/queries/search_misses.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_database.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "core/log.hpp"

namespace qb::catalog {
namespace {

class SearchMisses : public testing::CatalogFolderTest {
 protected:
  Result<std::vector<SearchMiss>> read() {
    auto connection = open_catalog_read_only(dir_.path());
    if (!connection) return fail(connection.error());
    // An open that succeeds can still hold no catalog; turning that into an error leaves the tests
    // one check to make.
    if (!*connection) return fail("no catalog");
    return read_search_misses(**connection);
  }
};

TEST_F(SearchMisses, CountsEachTermExactlyAsGiven) {
  record_search_miss(dir_.path(), "dragon", layer_);
  auto first = read();
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().miss_count, 1);
  EXPECT_EQ(first->front().last_missed_at.size(), 24u);  // YYYY-MM-DDTHH:MM:SS.mmmZ

  record_search_miss(dir_.path(), "dragon", layer_);
  record_search_miss(dir_.path(), "Dragon", layer_);
  auto later = read();
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later->size(), 2u);
  EXPECT_EQ(later->front().term, "dragon");
  EXPECT_EQ(later->front().miss_count, 2);
  // Timestamps of this fixed form sort as text in time order. Equality is allowed because both
  // misses may fall in the same millisecond.
  EXPECT_GE(later->front().last_missed_at, first->front().last_missed_at);
  EXPECT_EQ(later->back().term, "Dragon");
}

TEST_F(SearchMisses, ListsTheFiftyMostFrequent) {
  for (int term = 0; term < 60; ++term) {
    // Term n is missed n % 7 + 1 times: t0 once, t6 seven times. Nine terms (t0, t7 and so on up
    // to t56) have count 1, so cutting 60 to 50 takes those nine and one with count 2.
    for (int miss = 0; miss <= term % 7; ++miss)
      record_search_miss(dir_.path(), "t" + std::to_string(term), layer_);
  }
  auto misses = read();
  ASSERT_TRUE(misses) << misses.error();
  ASSERT_EQ(misses->size(), static_cast<std::size_t>(kMaxSearchMisses));
  EXPECT_TRUE(std::is_sorted(misses->begin(), misses->end(),
                             [](const auto& a, const auto& b) { return a.miss_count > b.miss_count; }));
  EXPECT_EQ(misses->front().miss_count, 7);
  EXPECT_EQ(misses->back().miss_count, 2);  // the ten least frequent (count 1) are cut
}

TEST_F(SearchMisses, RecordingIntoAnUnusableFolderOnlyLogs) {
  std::vector<std::string> warnings;
  log::set_max_level(log::Level::warn);
  log::set_sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) warnings.emplace_back(message);
  });
  std::ofstream(dir_.path() / ".qb") << "a file where the metadata folder should be";
  record_search_miss(dir_.path(), "dragon", layer_);
  // The sink captures a local by reference, so it is taken out before the assertions, which can
  // leave the test early.
  log::set_sink(nullptr);
  EXPECT_FALSE(std::filesystem::is_directory(dir_.path() / ".qb"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings.front().starts_with("[search_misses] a search miss was not counted: "))
      << warnings.front();
}

}  // namespace
}  // namespace qb::catalog
