/*
 * Runs the stores for key-value documents, synced files, library meta and object ids against a
 * real SQLite catalog. Most tests write through a store function, then look at the row with plain
 * SQL or read it back through the store. Rows that no store function would write are put in by
 * SQL. Functions that take a directory instead of a connection get the fixture's dir_, the home of
 * the catalog behind db().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/catalog_database.hpp"
#include "catalog/object_id_store.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/store/library_meta_store.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using qb::testing::TempDir;

using RecordStoresTest = testing::CatalogTest;

TEST_F(RecordStoresTest, KvDocumentIsStoredCompactAndReplaced) {
  ASSERT_TRUE(write_kv_document(db(), "sync_report", Json::parse(R"({"z": 1, "a": [true, null]})")));
  // The raw text is compared, so this pins the stored form: keys sorted (a before z although z was
  // written first) and no spaces.
  EXPECT_EQ(one("SELECT payload FROM kv_documents WHERE key = 'sync_report'"), R"({"a":[true,null],"z":1})");
  // Backdating the stamp lets the check below see a renewed time without waiting for the clock to
  // move.
  ASSERT_TRUE(db().execute("UPDATE kv_documents SET updated_at = '2000-01-01T00:00:00.000Z'"));

  ASSERT_TRUE(write_kv_document(db(), "sync_report", Json::parse(R"({"generatedAt": "t2"})")));
  EXPECT_EQ(one("SELECT count(*) FROM kv_documents"), "1");
  EXPECT_NE(one("SELECT updated_at FROM kv_documents"), "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(read_kv_document(db(), "sync_report"), Json::parse(R"({"generatedAt": "t2"})"));

  ASSERT_TRUE(write_kv_document(db(), "failed_downloads", Json::array()));
  EXPECT_EQ(read_kv_document(db(), "failed_downloads"), Json::array());
}

// A missing key, a payload that does not parse and a missing table all read as nullopt, so a
// caller cannot tell them apart.
TEST_F(RecordStoresTest, KvDocumentReadNeverFails) {
  EXPECT_EQ(read_kv_document(db(), "never_written"), std::nullopt);
  ASSERT_TRUE(db().execute("INSERT INTO kv_documents (key, payload) VALUES ('broken', '{not json')"));
  EXPECT_EQ(read_kv_document(db(), "broken"), std::nullopt);
  // Must stay last: the insert above needs the table, and without it the read's own statement
  // fails.
  ASSERT_TRUE(db().execute("DROP TABLE kv_documents"));
  EXPECT_EQ(read_kv_document(db(), "sync_report"), std::nullopt);
}

TEST_F(RecordStoresTest, SyncedFileUpsertReplacesAndRenews) {
  ASSERT_TRUE(upsert_synced_file(db(), "1", "Acme", "a.zip", "/s/Acme/K/a.zip", 100));
  ASSERT_TRUE(db().execute("UPDATE synced_files SET synced_at = '2000-01-01T00:00:00.000Z'"));
  // Producer and path differ but object id and file name do not, so the row is replaced; the
  // missing size must also clear the earlier 100.
  ASSERT_TRUE(upsert_synced_file(db(), "1", "Other", "a.zip", "/s/Other/K/a.zip", std::nullopt));

  auto records = read_synced_file_records(db());
  ASSERT_TRUE(records.has_value()) << records.error();
  ASSERT_EQ(records->size(), 1u);
  const auto& record = records->front();
  EXPECT_EQ(record.object_id, "1");
  EXPECT_EQ(record.producer, "Other");
  EXPECT_EQ(record.file_name, "a.zip");
  EXPECT_EQ(record.path, "/s/Other/K/a.zip");
  EXPECT_EQ(record.size, std::nullopt);
  EXPECT_NE(one("SELECT synced_at FROM synced_files"), "2000-01-01T00:00:00.000Z");

  // Only a new file name makes a second row for the same object. A size of -1 is stored and read
  // back without an error.
  ASSERT_TRUE(upsert_synced_file(db(), "1", "Other", "b.zip", "/s/Other/K/b.zip", -1));
  records = read_synced_file_records(db());
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 2u);
}

TEST_F(RecordStoresTest, LibraryMetaIsOneRowRenewedByEachWrite) {
  ASSERT_TRUE(write_library_meta(db(), "2024-07-01T10:00:00.000Z", 3));
  EXPECT_EQ(one("SELECT version, generated_at, total_objects FROM library_meta"),
            "5|2024-07-01T10:00:00.000Z|3");
  // Version 4 stands for an older row; the next write must bring it back to 5.
  ASSERT_TRUE(db().execute("UPDATE library_meta SET version = 4, updated_at = '2000-01-01T00:00:00.000Z'"));

  // Without a time of its own the document is generated now, in the same instant it is updated.
  ASSERT_TRUE(write_library_meta(db(), std::nullopt, 7));
  // SQLite answers the comparison with 1 when both stamps are equal, so the text reads: one row,
  // version 5, 7 objects, same instant.
  EXPECT_EQ(one("SELECT count(*), version, total_objects, generated_at = updated_at FROM library_meta"),
            "1|5|7|1");
  EXPECT_NE(one("SELECT updated_at FROM library_meta"), "2000-01-01T00:00:00.000Z");
}

TEST_F(RecordStoresTest, SyncedFileRecordsReadEmptyAndRefuseBadRows) {
  auto empty = read_synced_file_records(db());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // SQLite keeps text that is not a number as text even in an integer column, so the row goes in
  // and only the read can refuse it.
  ASSERT_TRUE(
      db().execute("INSERT INTO synced_files (object_id, producer, file_name, path, size) VALUES ('1', 'P', "
                   "'f', '/p', 'big')"));
  auto bad = read_synced_file_records(db());
  ASSERT_FALSE(bad.has_value());
  // One bad row fails the whole read, and the error names the column.
  EXPECT_NE(bad.error().find("size"), std::string::npos) << bad.error();
}

TEST_F(RecordStoresTest, WritesOnAReadOnlyConnectionFailWithTheDatabaseText) {
  auto reader = open_catalog_read_only(dir_.path());
  // The result wraps an optional, so both layers are checked before the double dereference below.
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  auto upsert = upsert_synced_file(**reader, "1", "P", "f", "/p", 1);
  ASSERT_FALSE(upsert.has_value());
  // SQLite's own message must come through unchanged, with nothing put around it.
  EXPECT_EQ(upsert.error(), "attempt to write a readonly database");
  EXPECT_FALSE(write_kv_document(**reader, "k", Json::object()).has_value());
}

TEST_F(RecordStoresTest, ObjectIdsAreReadFromTheCatalog) {
  ASSERT_TRUE(db().execute("INSERT INTO objects (object_id, payload) VALUES ('10', '{}'), ('x-2', '{}')"));
  // Ids are text, so one that is not a number is kept too; comparing sets leaves row order out of
  // it.
  EXPECT_EQ(read_object_ids(dir_.path()), (std::set<std::string>{"10", "x-2"}));
}

TEST(ObjectIds, WithoutCatalogTheSetIsEmptyAndNothingIsCreated) {
  TempDir dir;
  EXPECT_TRUE(read_object_ids(dir.path()).empty());
  // Reading must not leave an empty catalog directory behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".qb"));
}

}  // namespace
}  // namespace qb::catalog
