/*
 * Runs opening, vector search, value binding, the clock and transactions against real SQLite files
 * on disk. Tests that need a catalog in a particular state open it for writing in an inner scope,
 * change it there and let the scope close the connection before opening it again. What was stored
 * is then read back with plain SQL.
 */
#include "catalog/catalog_database.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalog/store/catalog_schema.hpp"
#include "catalog/store/transaction.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using qb::testing::TempDir;

class CatalogDatabaseTest : public testing::CatalogFolderTest {
 protected:
  // Virtual tables are listed as tables, and so are the shadow tables behind them, so callers ask
  // whether a name is contained and never compare the whole set. A step that fails ends the loop
  // as the last row does, so an error shows up as missing names.
  static std::set<std::string> schema_names(const CatalogConnection& connection) {
    std::set<std::string> names;
    auto select = connection.prepare("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
    EXPECT_TRUE(select.has_value());
    while (select->step().value_or(false)) names.insert(*select->column_text(0));
    return names;
  }
};

TEST_F(CatalogDatabaseTest, FirstOpenCreatesEveryTableIndexAndTheVersionRow) {
  ASSERT_FALSE(std::filesystem::exists(dir_.path() / ".qb"));
  auto connection = open_writing();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / ".qb" / "library.db"));
  EXPECT_EQ(connection.path(), dir_.path() / ".qb" / "library.db");

  const std::set<std::string> names = schema_names(connection);
  for (const char* expected :
       {"schema_version", "library_meta", "objects", "downloadables", "idx_downloadables_object_id",
        "idx_downloadables_producer", "idx_downloadables_numeric_object_id", "kv_documents", "synced_files",
        "idx_synced_files_producer", "runs", "producer_summaries", "producer_objects",
        "idx_producer_objects_producer", "object_tags", "tag_stats", "search_index", "object_embeddings",
        "search_misses"}) {
    EXPECT_TRUE(names.contains(expected)) << expected;
  }
  // Singleton 1 and version 4, joined by a comma. The 4 is written out instead of taken from the
  // constant, so raising the schema version fails here until the text is updated.
  EXPECT_EQ(testing::one_of(connection, "SELECT singleton || ',' || version FROM schema_version"), "1,4");
  EXPECT_EQ(testing::one_of(connection, "PRAGMA journal_mode"), "wal");
  // The file itself keeps the WAL mode, but the busy timeout belongs to one connection and has to
  // be read on the connection under test.
  EXPECT_EQ(testing::one_of(connection, "PRAGMA busy_timeout"), "5000");
}

TEST_F(CatalogDatabaseTest, ReopeningChangesNothing) {
  std::string first_stamp;
  {
    auto connection = open_writing();
    // The second open tries to insert the version row again. An ignored insert leaves the stored
    // row alone, so this stamp must come back unchanged.
    first_stamp = testing::one_of(connection, "SELECT updated_at FROM schema_version");
    ASSERT_TRUE(connection.execute("INSERT INTO objects (object_id, payload) VALUES ('1', '{}')"));
  }
  auto again = open_writing();
  EXPECT_EQ(testing::one_of(again, "SELECT updated_at FROM schema_version"), first_stamp);
  EXPECT_EQ(testing::one_of(again, "SELECT count(*) FROM schema_version"), "1");
  EXPECT_EQ(testing::one_of(again, "SELECT count(*) FROM objects"), "1");
}

TEST_F(CatalogDatabaseTest, OtherSchemaVersionIsRefusedWithTheExactTextAndKept) {
  {
    auto connection = open_writing();
    // Two changes with separate purposes: version 3 provokes the refusal, and the dropped table
    // shows whether the schema statements ran before it.
    ASSERT_TRUE(connection.execute("UPDATE schema_version SET version = 3; DROP TABLE tag_stats"));
  }
  // open_writing hands back a bare connection, so tests that expect a refusal call open_catalog
  // themselves and look at its error.
  auto refused = open_catalog(dir_.path(), layer_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "catalog schema version mismatch: found 3, expected 4. Delete the catalog database and re-run to "
            "get the latest schema.");

  // The batch ran first (missing tables came back); the version row is never rewritten, and a
  // reader still reads the catalog as stored.
  auto reader = open_catalog_read_only(dir_.path());
  // The outer result tells whether the open failed, the inner optional whether there was a
  // catalog. Both must hold before **reader may be used.
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  EXPECT_EQ(testing::one_of(**reader, "SELECT version FROM schema_version"), "3");
  EXPECT_TRUE(schema_names(**reader).contains("tag_stats"));
}

// With no row to conflict with, the insert takes effect, so a catalog without a version is taken
// as current and not refused.
TEST_F(CatalogDatabaseTest, MissingVersionRowIsWritten) {
  {
    auto connection = open_writing();
    ASSERT_TRUE(connection.execute("DELETE FROM schema_version"));
  }
  auto connection = open_writing();
  EXPECT_EQ(testing::one_of(connection, "SELECT version FROM schema_version WHERE singleton = 1"), "4");
}

TEST_F(CatalogDatabaseTest, ReadOnlyOpenWithoutCatalogAnswersNoneAndCreatesNothing) {
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_FALSE(reader->has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".qb"));

  // A folder that does not exist passes the path check, which looks only at the text of the path,
  // and then counts as having no catalog.
  auto in_missing_folder = open_catalog_read_only(dir_.path() / "not-there");
  ASSERT_TRUE(in_missing_folder.has_value());
  EXPECT_FALSE(in_missing_folder->has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "not-there"));
}

TEST_F(CatalogDatabaseTest, ReadOnlyConnectionCannotWrite) {
  { open_writing(); }
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  EXPECT_EQ((*reader)->kind(), ConnectionKind::read_only);
  auto write = (*reader)->execute("INSERT INTO objects (object_id, payload) VALUES ('1', '{}')");
  ASSERT_FALSE(write.has_value());
  EXPECT_NE(write.error().find("readonly"), std::string::npos) << write.error();
  // The read-only open never goes through run_schema, so this timeout has to come with the
  // connection itself.
  EXPECT_EQ(testing::one_of(**reader, "PRAGMA busy_timeout"), "5000");
}

// Only the first component is set and the rest are zero, so two of these vectors are as far apart
// as their first values: 21 and 20 differ by 1. The blob is the floats' bytes just as they lie in
// memory.
std::vector<std::byte> vector_blob(float first) {
  std::array<float, kEmbeddingDimensions> values{};
  values[0] = first;
  std::vector<std::byte> bytes(sizeof values);
  std::memcpy(bytes.data(), values.data(), sizeof values);
  return bytes;
}

// Uses EXPECT and an early return because the ASSERT macros return without a value and so cannot
// stand in a function that returns one. On a failed prepare the list is empty and the failure is
// already recorded.
std::vector<std::int64_t> nearest(const CatalogConnection& connection, float query, int k) {
  auto select = connection.prepare(
      "SELECT numeric_id FROM object_embeddings WHERE embedding MATCH ?1 AND k = ?2 ORDER BY distance");
  EXPECT_TRUE(select.has_value()) << select.error();
  if (!select) return {};
  const auto blob = vector_blob(query);
  EXPECT_TRUE(select->bind_blob(1, blob));
  EXPECT_TRUE(select->bind(2, std::int64_t{k}));
  std::vector<std::int64_t> ids;
  // A failed step is recorded and then ends the loop as the last row would. The streamed error is
  // evaluated only when the expectation fails, so it is not asked of a good row.
  for (;;) {
    auto row = select->step();
    EXPECT_TRUE(row.has_value()) << row.error();
    if (!row || !*row) break;
    ids.push_back(select->column_int64(0));
  }
  return ids;
}

TEST_F(CatalogDatabaseTest, VectorNearestNeighboursWorkOnBothKindsOfConnection) {
  auto writer = open_writing();
  auto insert = writer.prepare("INSERT INTO object_embeddings (numeric_id, embedding) VALUES (?1, ?2)");
  ASSERT_TRUE(insert.has_value()) << insert.error();
  // Each id doubles as the first component of its vector, so the expected neighbours can be worked
  // out from the ids alone.
  for (std::int64_t id : {10, 20, 30}) {
    const auto blob = vector_blob(static_cast<float>(id));
    ASSERT_TRUE(insert->bind(1, id));
    ASSERT_TRUE(insert->bind_blob(2, blob));
    ASSERT_TRUE(insert->run());
    // The statement is used again for the next id, and SQLite accepts new bindings only once a
    // stepped statement has been reset.
    insert->reset();
  }
  // From 21 the distances are 1 to id 20, 9 to id 30 and 11 to id 10, so the nearest two leave out
  // 10.
  EXPECT_EQ(nearest(writer, 21.0f, 2), (std::vector<std::int64_t>{20, 30}));

  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  EXPECT_EQ(nearest(**reader, 9.0f, 1), (std::vector<std::int64_t>{10}));
}

// An empty text or blob that has no storage behind it must bind as empty, not as NULL.
TEST_F(CatalogDatabaseTest, EmptyValuesBindAsEmptyNotNull) {
  auto connection = open_writing();
  // The length of NULL is itself NULL, which SQLite reads as the integer 0, so typeof is what
  // tells an empty value from a missing one.
  auto select = connection.prepare("SELECT typeof(?1), length(?1), typeof(?2), length(?2)");
  ASSERT_TRUE(select.has_value());
  ASSERT_TRUE(select->bind(1, std::string_view()));
  ASSERT_TRUE(select->bind_blob(2, std::span<const std::byte>()));
  ASSERT_TRUE(select->step().value_or(false));
  EXPECT_EQ(select->column_text(0), "text");
  EXPECT_EQ(select->column_int64(1), 0);
  EXPECT_EQ(select->column_text(2), "blob");
  EXPECT_EQ(select->column_int64(3), 0);
}

TEST_F(CatalogDatabaseTest, CatalogNowIsUtcWithMilliseconds) {
  auto connection = open_writing();
  auto now = catalog_now(connection);
  ASSERT_TRUE(now.has_value()) << now.error();
  // The whole text has to match, so a missing Z or a two-digit fraction fails. Only the shape is
  // checked, not whether the time is right.
  EXPECT_TRUE(std::regex_match(*now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << *now;
}

TEST_F(CatalogDatabaseTest, TransactionRollsBackUnlessCommitted) {
  auto connection = open_writing();
  {
    // Leaving this scope without a commit is what undoes the insert.
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value()) << transaction.error();
    ASSERT_TRUE(connection.execute("INSERT INTO objects (object_id, payload) VALUES ('dropped', '{}')"));
  }
  EXPECT_EQ(testing::one_of(connection, "SELECT count(*) FROM objects"), "0");

  auto transaction = Transaction::begin(connection);
  ASSERT_TRUE(transaction.has_value());
  ASSERT_TRUE(connection.execute("INSERT INTO objects (object_id, payload) VALUES ('kept', '{}')"));
  ASSERT_TRUE(transaction->commit());
  // A second commit on the same object is an error, not a silent success.
  EXPECT_FALSE(transaction->commit().has_value());
  EXPECT_EQ(testing::one_of(connection, "SELECT group_concat(object_id) FROM objects"), "kept");

  // A transaction cannot begin inside another.
  auto outer = Transaction::begin(connection);
  // The committed transaction object is still in scope, so this begin also shows that the commit
  // alone ended it.
  ASSERT_TRUE(outer.has_value());
  EXPECT_FALSE(Transaction::begin(connection).has_value());
}

// Bad places and files: a clear error every time, nothing written outside the sync folder.
TEST_F(CatalogDatabaseTest, BadCatalogLocationsGiveClearErrors) {
  struct Case {
    const char* name;  // the fault it guards against
    // Gets a fresh temporary folder, sets up the fault in it and returns the path to open as the
    // sync folder.
    std::function<std::filesystem::path(const std::filesystem::path&)> prepare;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"a .qb that is a file must not be taken for the folder",
       [](const std::filesystem::path& root) {
         std::ofstream(root / ".qb") << "not a folder";
         return root;
       },
       "cannot create the catalog folder"},
      {"a corrupt catalog file must fail, not be overwritten",
       [](const std::filesystem::path& root) {
         std::filesystem::create_directories(root / ".qb");
         // The file must have content that is no database header: SQLite takes a file of zero
         // length for a new, empty database and would open it.
         std::ofstream(root / ".qb" / "library.db") << std::string(4096, 'x');
         return root;
       },
       "file is not a database"},
      {"a library.db that is a folder",
       [](const std::filesystem::path& root) {
         std::filesystem::create_directories(root / ".qb" / "library.db");
         return root;
       },
       "unable to open"},
      {"an empty sync folder must not mean the current folder",
       [](const std::filesystem::path&) { return std::filesystem::path(); },
       "invalid sync folder: empty path"},
      {"a NUL byte must not cut the path short",
       [](const std::filesystem::path& root) {
         // The NUL is added as a counted string because appending a C string would stop at it and
         // add nothing.
         return std::filesystem::path(root.string() + std::string(1, '\0') + "x");
       },
       "invalid sync folder: contains a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that one fault cannot show up in the next.
    TempDir root;
    const auto sync_dir = c.prepare(root.path());
    auto opened = open_catalog(sync_dir, layer_);
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().find(c.error_part), std::string::npos) << opened.error();
  }
}

// The damage may be reported by the open or by the first statement, and either one counts.
TEST_F(CatalogDatabaseTest, CorruptCatalogFailsToReadToo) {
  std::filesystem::create_directories(dir_.path() / ".qb");
  std::ofstream(dir_.path() / ".qb" / "library.db") << std::string(4096, 'x');
  auto reader = open_catalog_read_only(dir_.path());
  // Opening is lazy; the first statement reports the damage.
  if (reader.has_value()) {
    ASSERT_TRUE(reader->has_value());
    auto select = (*reader)->prepare("SELECT count(*) FROM objects");
    // Preparing has to read the schema from the file, so the damage shows before any step.
    ASSERT_FALSE(select.has_value());
    EXPECT_EQ(select.error(), "file is not a database");
  }
}

TEST_F(CatalogDatabaseTest, ReadOnlySyncFolderGivesAnError) {
  // The superuser may write whatever the permission bits say, so the open would succeed and the
  // test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // The folder can still be listed and entered but not written to, so creating .qb inside it is
  // what fails.
  std::filesystem::permissions(dir_.path(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto opened = open_catalog(dir_.path(), layer_);
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find("Permission denied"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace qb::catalog
