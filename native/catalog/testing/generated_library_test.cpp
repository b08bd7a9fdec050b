/*
 * Runs the generator against real temporary folders and checks the row counts through a separate
 * read-only connection, once with the models folder and once without a model.
 */
#include "catalog/testing/generated_library.hpp"

#include <gtest/gtest.h>

#include "catalog/catalog_database.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog::testing {
namespace {

// Reads the first column of the first row. A failed prepare gives -1, which no check below
// accepts, so the caller's comparison fails as well.
std::int64_t count(const CatalogConnection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << sql;
  if (!statement) return -1;
  auto row = statement->step();
  EXPECT_TRUE(row && *row) << sql;
  return statement->column_int64(0);
}

TEST(GeneratedLibrary, GoesThroughTheIndexWriterAndReplacesTheCatalogOnARerun) {
  qb::testing::TempDir folder;
  // The second, smaller run shows the replacement: its ids 100000 to 100024 are all among the
  // first run's, so overwriting alone would still leave 40 objects.
  for (std::int64_t total : {40, 25}) {
    SCOPED_TRACE(total);
    auto written = write_generated_library(folder.path(), total, QB_MODELS_DIR);
    ASSERT_TRUE(written) << written.error();
    auto connection = open_catalog_read_only(folder.path());
    ASSERT_TRUE(connection && *connection);
    const auto& catalog = **connection;
    EXPECT_EQ(count(catalog, "SELECT count(*) FROM producer_objects"), total);
    EXPECT_EQ(count(catalog, "SELECT total_objects FROM library_meta"), total);
    // What only the index writer fills: vectors and synonyms from the models folder, summaries.
    EXPECT_EQ(count(catalog, "SELECT count(*) FROM object_embeddings"), total);
    EXPECT_GT(count(catalog, "SELECT count(*) FROM search_index WHERE synonyms <> ''"), 0);
    EXPECT_GT(count(catalog, "SELECT count(*) FROM producer_summaries"), 0);
  }
}

TEST(GeneratedLibrary, WithoutAModelObjectsHaveNoVectors) {
  qb::testing::TempDir folder;
  // The folder is fresh, so `no-models` does not exist; the write must succeed all the same.
  auto written = write_generated_library(folder.path(), 10, folder.path() / "no-models");
  ASSERT_TRUE(written) << written.error();
  auto connection = open_catalog_read_only(folder.path());
  ASSERT_TRUE(connection && *connection);
  EXPECT_EQ(count(**connection, "SELECT count(*) FROM producer_objects"), 10);
  EXPECT_EQ(count(**connection, "SELECT count(*) FROM object_embeddings"), 0);
}

}  // namespace
}  // namespace qb::catalog::testing
