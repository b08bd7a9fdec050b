/*
 * Checks the way from changed rowids to the announced event in three stages: table classes and
 * JSON without a database, look-ups in a real catalog, and whole windows sent through a capturing
 * emitter. The row sets are written by hand instead of coming from the change callbacks, so a test
 * can name rows that are deleted or never existed. The look-up opens its own connection to the
 * catalog file, so rows must be committed before `targets` is called.
 */
#include "catalog/changes/invalidation_targets.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "catalog/catalog_database.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "testing/capturing_emitter.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using qb::testing::CapturingEmitter;
using qb::testing::TempDir;
using T = InvalidationTarget;

TEST(InvalidationTargets, TableClasses) {
  struct Case {
    const char* table;
    std::optional<T> expected;
  };
  // The bookkeeping, tag and producer-scoped names come first, then names that no class claims,
  // which fall to the library.
  const std::vector<Case> cases = {
      {"runs", std::nullopt},
      {"kv_documents", std::nullopt},
      {"schema_version", std::nullopt},
      {"search_misses", std::nullopt},
      {"tag_stats", LibraryTagsTarget{}},
      {"tag_counts", LibraryTagsTarget{}},
      {"object_tags", LibraryTagsTarget{}},
      {"synced_files", LibraryTarget{}},
      {"downloadables", LibraryTarget{}},
      {"producer_objects", LibraryTarget{}},
      {"producer_summaries", LibraryTarget{}},
      {"objects", LibraryTarget{}},
      {"library_meta", LibraryTarget{}},
      {"search_index_data", LibraryTarget{}},
      {"RUNS", LibraryTarget{}},  // names match case-sensitively
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(table_level_targets(c.table), c.expected);
  }
}

TEST(InvalidationTargets, SerializesCompactlyWithEscapedNames) {
  const QueryInvalidation invalidation{
      {LibraryTarget{}, LibraryTagsTarget{}, ProducerTarget{"Say \"hi\" \\ back\n"}}};
  // In these raw strings a backslash and the character after it are two characters, just as the
  // JSON must contain them; the real newline in the name has to arrive as backslash and n.
  EXPECT_EQ(write_result(invalidation), R"({"targets":[{"kind":"library"},{"kind":"libraryTags"},)"
                                        R"({"kind":"producer","producer":"Say \"hi\" \\ back\n"}]})");
}

class CatalogTargetsTest : public testing::CatalogTest {
 protected:
  // `ordinal` doubles as the rowid, so the caller chooses the id that it later puts into
  // `ChangedRows`.
  void add_downloadable(std::int64_t ordinal, const std::string& producer) {
    auto insert = db().prepare(
        "INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, numeric_object_id, "
        "payload) "
        "VALUES (?1, 'o', ?2, 'k', 'f', 1, '{}')");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind(1, ordinal));
    ASSERT_TRUE(insert->bind(2, producer));
    ASSERT_TRUE(insert->run());
  }

  InvalidationTargets targets(const ChangedRows& rows) const {
    return targets_for_catalog(db().path(), rows);
  }
};

TEST_F(CatalogTargetsTest, BookkeepingTablesGiveNothing) {
  EXPECT_TRUE(targets({{"runs", {1}}, {"kv_documents", {1, 2}}, {"search_misses", {3}}}).empty());
}

TEST_F(CatalogTargetsTest, ProducerScopedRowsNameTheirProducerOnce) {
  add_downloadable(1, "A");
  // The first row of its table, hence rowid 1 in the set below. Both tables lead to "A", which
  // must appear once.
  exec("INSERT INTO producer_summaries (producer) VALUES ('A')");
  EXPECT_EQ(targets({{"downloadables", {1}}, {"producer_summaries", {1}}}),
            (InvalidationTargets{LibraryTarget{}, ProducerTarget{"A"}}));
}

TEST_F(CatalogTargetsTest, DeletedRowsGiveLibraryAlone) {
  exec("INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('o', 'A', 'f', '/p')");
  // The producer's name goes with the row, so the look-up for rowid 1 comes back empty and the
  // library target remains.
  exec("DELETE FROM synced_files");
  EXPECT_EQ(targets({{"synced_files", {1}}}), (InvalidationTargets{LibraryTarget{}}));
}

TEST_F(CatalogTargetsTest, TagTablesGiveLibraryTagsAlone) {
  // No such rows were inserted: for tag tables the name of the table decides and the rowids are
  // not looked at.
  EXPECT_EQ(targets({{"tag_stats", {1, 2}}}), (InvalidationTargets{LibraryTagsTarget{}}));
}

TEST_F(CatalogTargetsTest, MoreThanTwentyProducersCollapseToLibrary) {
  // All 21 rows exist from the start; the row sets below decide how many of their producers count.
  for (int i = 1; i <= 21; ++i) add_downloadable(i, "P" + std::to_string(i));
  ChangedRows twenty{{"downloadables", {}}};
  for (int i = 1; i <= 20; ++i) twenty["downloadables"].insert(i);
  EXPECT_EQ(targets(twenty).size(), 21u);  // Library and 20 producers

  ChangedRows twenty_one = twenty;
  // One producer over the cap drops all 21 names, not just the surplus one.
  twenty_one["downloadables"].insert(21);
  EXPECT_EQ(targets(twenty_one), (InvalidationTargets{LibraryTarget{}}));
}

// A window larger than SQLite's limit of bound parameters must still name its producers.
TEST_F(CatalogTargetsTest, FortyThousandRowsStillNameTheirProducers) {
  // `i % 3` spreads the rows over P0, P1 and P2, far below the producer cap, so a missing name can
  // only come from the look-up itself.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, numeric_object_id, payload) "
      "SELECT i, 'o', 'P' || (i % 3), 'k', 'f', 1, '{}' FROM n");
  ChangedRows rows{{"downloadables", {}}};
  for (int i = 1; i <= 40000; ++i) rows["downloadables"].insert(i);
  EXPECT_EQ(targets(rows), (InvalidationTargets{LibraryTarget{}, ProducerTarget{"P0"}, ProducerTarget{"P1"},
                                                ProducerTarget{"P2"}}));
}

TEST_F(CatalogTargetsTest, MissingCatalogFallsBackToTableLevel) {
  const ChangedRows rows{{"downloadables", {1}}, {"object_tags", {1}}, {"runs", {1}}};
  // A read-only open does not create a missing file, so it fails and the table names decide:
  // `downloadables` gives the library without a producer, `object_tags` the tags, `runs` nothing.
  EXPECT_EQ(targets_for_catalog(dir_.path() / "gone" / "library.db", rows),
            (InvalidationTargets{LibraryTarget{}, LibraryTagsTarget{}}));
}

TEST_F(CatalogTargetsTest, OneEventForTheUnionOfAllCatalogs) {
  add_downloadable(1, "A");
  TempDir other_dir;
  auto other = open_catalog(other_dir.path(), layer_);
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->execute("INSERT INTO tag_stats (normalized_tag, display_name) VALUES ('t', 't')"));

  // The first catalog contributes the library and producer "A", the second the tag list.
  ChangeWindow window{{db().path(), {{"downloadables", {1}}}}, {other->path(), {{"tag_stats", {1}}}}};
  CapturingEmitter emitter;
  resolve_invalidation_targets(window, emitter);
  EXPECT_TRUE(window.empty());
  const auto events = emitter.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "query-invalidation");
  // Sorted by kind and not by catalog: the tags of the second catalog stand before the producer of
  // the first.
  EXPECT_EQ(events[0].second,
            R"({"targets":[{"kind":"library"},{"kind":"libraryTags"},{"kind":"producer","producer":"A"}]})");
}

TEST_F(CatalogTargetsTest, NothingToAnnounceEmitsNothing) {
  CapturingEmitter emitter;
  ChangeWindow empty;
  resolve_invalidation_targets(empty, emitter);
  // Takes a different way out than the empty window: the catalog is opened and its tables are
  // classified, but no target results.
  ChangeWindow bookkeeping{{db().path(), {{"runs", {1}}}}};
  resolve_invalidation_targets(bookkeeping, emitter);
  EXPECT_TRUE(emitter.events().empty());
}

TEST_F(CatalogTargetsTest, FailingEmissionIsContained) {
  // Throws on each event, so a call that returns normally shows that the exception was caught.
  struct ThrowingEmitter : EventEmitter {
    void emit(std::string_view, std::string) override { throw std::runtime_error("window closed"); }
  } emitter;
  ChangeWindow window{{db().path(), {{"objects", {1}}}}};
  resolve_invalidation_targets(window, emitter);
  // The window is emptied although its event was lost; the changes are not kept for another try.
  EXPECT_TRUE(window.empty());
}

}  // namespace
}  // namespace qb::catalog
