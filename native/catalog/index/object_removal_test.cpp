/*
 * Runs delete_removed_objects against the fixture's catalog database and counts what is left. A
 * test writes objects, passes the set of listed ids, then compares one string of row counts per
 * object and the rows of producer_summaries. The cases include failed look-ups, an empty listing,
 * objects without a document and files that name another object or producer. The last two tests
 * turn to rebuild_tag_stats, which reads the tag and per-object rows.
 */
#include "catalog/index/object_removal.hpp"

#include <gtest/gtest.h>

#include "catalog/index/tag_stats.hpp"
#include "catalog/testing/index_test_fixture.hpp"

namespace qb::catalog {
namespace {

using testing::batches_of;
using testing::drain;
using testing::file_document;
using testing::IndexFixture;
using testing::object_with;
using testing::unit_vector;
using Rows = std::vector<std::string>;

class ObjectRemovalTest : public IndexFixture {
 protected:
  void remove_all_but(const std::set<std::string>& listed) {
    auto ok = delete_removed_objects(db(), listed);
    ASSERT_TRUE(ok.has_value()) << ok.error();
  }

  // How many rows of each table describe the numeric id / object id.
  std::string footprint(std::int64_t numeric_id) {
    // The number serves as text in the first three tables and as an integer in the other four, so
    // this fits objects whose object id spells their numeric id. The order is objects,
    // downloadables, synced_files, producer_objects, object_tags, search_index, object_embeddings:
    // "1 1 0 1 0 1 1" is an object without synced files or tags.
    const std::string n = std::to_string(numeric_id);
    return one("SELECT (SELECT count(*) FROM objects WHERE object_id = '" + n +
               "') || ' ' ||"
               " (SELECT count(*) FROM downloadables WHERE object_id = '" +
               n +
               "') || ' ' ||"
               " (SELECT count(*) FROM synced_files WHERE object_id = '" +
               n +
               "') || ' ' ||"
               " (SELECT count(*) FROM producer_objects WHERE numeric_id = " +
               n +
               ") || ' ' ||"
               " (SELECT count(*) FROM object_tags WHERE numeric_id = " +
               n +
               ") || ' ' ||"
               " (SELECT count(*) FROM search_index WHERE rowid = " +
               n +
               ") || ' ' ||"
               " (SELECT count(*) FROM object_embeddings WHERE numeric_id = " +
               n + ")");
  }
};

TEST_F(ObjectRemovalTest, RemovesEveryRowOfUnlistedObjectsOnly) {
  write_ok(object_with(1, "Acme", "One", {"red"}), unit_vector(1));
  write_ok(object_with(2, "Acme", "Two", {"blue"}), unit_vector(2));
  write_ok(object_with(3, "Beta", "Three", {"red"}), unit_vector(3));
  exec("INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('1', 'Acme', 'a.zip', '/x')");
  exec("UPDATE producer_summaries SET hidden = 1 WHERE producer = 'Acme'");

  remove_all_but({"2"});

  EXPECT_EQ(footprint(1), "0 0 0 0 0 0 0");
  EXPECT_EQ(footprint(3), "0 0 0 0 0 0 0");
  EXPECT_EQ(footprint(2), "1 1 0 1 1 1 1");
  // Beta lost its last object; Acme was rebuilt and stays hidden.
  EXPECT_EQ(rows("SELECT producer, object_count, downloadable_count, tags, hidden FROM producer_summaries"),
            (Rows{R"(Acme|1|1|["blue"]|1)"}));
}

// Reading an object's document or files may fail (a damaged page, a denied read); the object is
// still removed, without the rows that only its numeric id finds, and the other removals stand.
TEST_F(ObjectRemovalTest, AnObjectWhoseNumericIdCannotBeLookedUpIsStillRemoved) {
  write_ok(object_with(1, "Acme", "One", {"red"}), unit_vector(1));
  write_ok(object_with(2, "Acme", "Two", {"blue"}), unit_vector(2));
  write_ok(object_with(3, "Beta", "Three"), unit_vector(3));
  // SQLite asks the authorizer while it compiles a statement, so the payload query in
  // stored_numeric_id fails and the removal goes on with numeric id 0. The trigger name is null
  // for a read made directly by the statement and set for one made inside a trigger, which tells
  // the two apart.
  sqlite3_set_authorizer(
      db().handle(),
      // The removal's own look-ups fail; the catalog's triggers, which keep figures of the rows
      // it deletes, still read what they need.
      [](void*, int action, const char* table, const char* column, const char*, const char* trigger) {
        const bool lookup =
            action == SQLITE_READ && trigger == nullptr && table != nullptr && column != nullptr &&
            ((std::string_view(table) == "objects" && std::string_view(column) == "payload") ||
             (std::string_view(table) == "downloadables" && std::string_view(column) == "numeric_object_id"));
        return lookup ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);

  auto ok = delete_removed_objects(db(), {"3"});
  sqlite3_set_authorizer(db().handle(), nullptr, nullptr);
  ASSERT_TRUE(ok.has_value()) << ok.error();

  // With numeric id 0 the three deletes by object id ran and the four by numeric id did not, hence
  // three zeros and four ones. Object 3 is listed and keeps its rows; its fifth count is 0 because
  // it was written without tags.
  EXPECT_EQ(footprint(1), "0 0 0 1 1 1 1");
  EXPECT_EQ(footprint(2), "0 0 0 1 1 1 1");
  EXPECT_EQ(footprint(3), "1 1 0 1 0 1 1");
}

TEST_F(ObjectRemovalTest, NothingIsWrittenWhenEveryObjectIsListed) {
  write_ok(object_with(1, "Acme", "One"));
  ASSERT_FALSE(batches_of(drain(channel_.second)).empty()) << "commits must be visible to this check";
  remove_all_but({"1", "not in the catalog"});
  EXPECT_TRUE(batches_of(drain(channel_.second)).empty());
  EXPECT_EQ(footprint(1), "1 1 0 1 0 1 0");
}

TEST_F(ObjectRemovalTest, AnEmptyListingRemovesEverything) {
  write_ok(object_with(1, "Acme", "One"));
  write_ok(object_with(2, "Beta", "Two"));
  // An empty set is taken literally: no known id is in it, so both objects go, and both producers
  // lose their summaries.
  remove_all_but({});
  testing::expect_empty_tables(
      db(), {"objects", "downloadables", "producer_objects", "search_index", "producer_summaries"});
}

// The per-object rows are filed under the detail's id; an object whose files carry another
// object's numeric id must not take that object's rows with it.
TEST_F(ObjectRemovalTest, UsesTheIdTheWriterFiledTheObjectUnder) {
  FetchedObject misleading = object_with(100, "Acme", "Hundred");
  // The document still says 100 while its first file says 5. stored_numeric_id asks the document
  // first and gets 100; had it started with the file, the deletes by numeric id would have hit the
  // rows of object 5.
  testing::set_member(misleading.downloadables[0], "numericObjectId", 5);
  write_ok(misleading, unit_vector(1));
  write_ok(object_with(5, "Beta", "Five", {"keep"}), unit_vector(2));

  remove_all_but({"5"});

  EXPECT_EQ(footprint(100), "0 0 0 0 0 0 0");
  EXPECT_EQ(footprint(5), "1 1 0 1 1 1 1");
  EXPECT_EQ(rows("SELECT producer, object_count FROM producer_summaries"), (Rows{"Beta|1"}));
}

// An object whose detail could never be fetched has no document, only files and per-object rows.
TEST_F(ObjectRemovalTest, ReachesObjectsWrittenWithoutADocument) {
  FetchedObject bare = object_with(8, "Acme", "");
  // With no row in objects, the object is found through the downloadables half of the UNION, and
  // its numeric id 8 comes from its first file by ordinal.
  bare.detail.reset();
  write_ok(bare);
  write_ok(object_with(9, "Acme", "Nine"));
  remove_all_but({"9"});
  EXPECT_EQ(footprint(8), "0 0 0 0 0 0 0");
  EXPECT_EQ(one("SELECT object_count, downloadable_count FROM producer_summaries"), "1|1");
}

TEST_F(ObjectRemovalTest, FilesOfAnotherProducerLeaveThatProducersCountsRight) {
  write_ok(object_with(1, "Beta", "Beta's own"));
  FetchedObject mixed = object_with(2, "Acme", "Mixed");
  // Object 2 belongs to Acme but now holds a file of Beta. The removal reads the producers of the
  // files before deleting them, so Beta's summary is rebuilt too: from two files and 100 + 7 bytes
  // back to one file and 100.
  mixed.downloadables.push_back(file_document("2", "Beta", "Pack", "b.zip", 2, 7));
  write_ok(mixed);
  remove_all_but({"1"});
  EXPECT_EQ(rows("SELECT producer, object_count, downloadable_count, total_size FROM producer_summaries"),
            (Rows{"Beta|1|1|100"}));
}

TEST_F(ObjectRemovalTest, TagStatisticsCountProducersAndObjects) {
  write_ok(object_with(1, "Acme", "One", {"Dragon", "orc"}));
  write_ok(object_with(2, "Acme", "Two", {"dragons"}));
  write_ok(object_with(3, "Beta", "Three", {"DRAGON"}));
  // A tag row without a per-object row counts nowhere.
  exec("INSERT INTO object_tags (numeric_id, normalized_tag, display_name) VALUES (77, 'ghost', 'ghost')");
  exec("INSERT INTO tag_stats (normalized_tag, display_name) VALUES ('stale', 'stale')");

  // The second run meets a filled table and must give the same counts, so the rebuild has to
  // replace rows, not add to them. "Dragon", "dragons" and "DRAGON" share one normalized tag, held
  // by three objects of two producers: dragon|2|3.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto ok = rebuild_tag_stats(db());
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(
        rows("SELECT normalized_tag, producer_count, object_count FROM tag_stats ORDER BY normalized_tag"),
        (Rows{"dragon|2|3", "orc|1|1"}));
  }
}

TEST_F(ObjectRemovalTest, AFailedTagStatisticsRebuildKeepsTheFormerRows) {
  write_ok(object_with(1, "Acme", "One", {"orc"}));
  ASSERT_TRUE(rebuild_tag_stats(db()).has_value());
  exec("ALTER TABLE object_tags RENAME TO object_tags_gone");
  auto failed = rebuild_tag_stats(db());
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("object_tags"), std::string::npos) << failed.error();
  EXPECT_EQ(rows("SELECT normalized_tag FROM tag_stats"), (Rows{"orc"}));
}

}  // namespace
}  // namespace qb::catalog
