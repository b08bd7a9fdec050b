/*
 * Checks that the per-producer counts of synced files, which triggers keep in
 * producer_synced_counts, stay equal to a fresh count of the rows. Writes are described as
 * LibraryChange values, built by small helpers from raw SQL or from the index functions, and run
 * in order against a new library for each case; after each step the kept counts and the recount
 * are compared as text. A second test takes the counts away, checks that producer summaries come
 * out the same without them, and checks that a writing open brings them back.
 */
#include "catalog/store/synced_file_counts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/index/index_writer.hpp"
#include "catalog/index/object_removal.hpp"
#include "catalog/queries/producer_list_query.hpp"
#include "catalog/store/id_list_json.hpp"
#include "catalog/store/synced_file_layout.hpp"
#include "catalog/testing/index_test_fixture.hpp"
#include "catalog/testing/library_test.hpp"

namespace qb::catalog {
namespace {

// Each producer of a synced file (quoted, so a blob shows as one), its synced files and those of
// them that are files of the library, a line each.
std::string rows_of(const CatalogConnection& connection, const std::string& sql) {
  auto select = connection.prepare(sql);
  // Errors come back as text too, so a query that fails shows its message in the comparison that
  // uses it.
  if (!select) return "error: " + select.error();
  std::string text;
  for (;;) {
    auto row = select->step();
    if (!row) return "error: " + row.error();
    if (!*row) return text;
    text += select->column_text(0).value_or("NULL") + " " + std::to_string(select->column_int64(1)) + " " +
            std::to_string(select->column_int64(2)) + "\n";
  }
}

std::string kept_counts(const CatalogConnection& connection) {
  return rows_of(connection,
                 "SELECT quote(producer), synced_count, synced_in_library_count FROM producer_synced_counts "
                 "ORDER BY producer");
}

// The same counted from the rows: every synced file, less those whose key no file has.
std::string recounted(const CatalogConnection& connection) {
  // EXCEPT works on sets of keys, so a file listed twice in downloadables does not count twice.
  // The join back to synced_files gives each stray key its producer, and COALESCE turns the
  // missing row of a producer without strays into 0. With three synced files of which one is
  // stray, the line ends in 3 2. A producer without synced files has no line at all, so the kept
  // table must drop its row as well.
  return rows_of(connection, R"(SELECT quote(a.producer), a.n, a.n - COALESCE(o.n, 0)
FROM (SELECT producer, COUNT(*) AS n FROM synced_files GROUP BY producer) a
LEFT JOIN (
  SELECT sf.producer, COUNT(*) AS n
  FROM (SELECT object_id, file_name FROM synced_files EXCEPT SELECT object_id, file_name FROM downloadables) stray
  JOIN synced_files sf ON sf.object_id = stray.object_id AND sf.file_name = stray.file_name
  GROUP BY sf.producer
) o ON o.producer = a.producer
ORDER BY a.producer)");
}

// One write to the catalog and whether it is meant to fail.
struct LibraryChange {
  std::string what;
  std::function<Status(const CatalogConnection&, const std::filesystem::path&)> write;
  bool fails = false;
};

// The statement doubles as the step's name in a failure message. The lambda holds a copy, because
// the step runs long after the argument is gone.
LibraryChange sql(const std::string& statement, bool fails = false) {
  return {statement,
          [statement](const CatalogConnection& connection, const std::filesystem::path&) {
            return connection.execute(statement);
          },
          fails};
}

// The arguments are SQL expressions pasted in as they stand, not values: text needs its own
// quotes, as in '40'. That lets a case pass a bare 2 or a blob and so try keys of other types.
LibraryChange synced(const std::string& object_id, const std::string& producer,
                     const std::string& file_name) {
  return sql("INSERT INTO synced_files (object_id, producer, file_name, path) VALUES (" + object_id + ", " +
             producer + ", " + file_name + ", '/x')");
}

// The numeric id is passed apart from object_id, so a case can vary the type of the latter alone.
// The same file may go in twice, which the first case makes use of.
LibraryChange file(std::int64_t numeric_id, const std::string& object_id, const std::string& producer,
                   const std::string& file_name) {
  return sql(
      "INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, payload) "
      "VALUES (" +
      std::to_string(numeric_id) + ", " + object_id + ", " + producer + ", 'Pack', " + file_name + ", '{}')");
}

// What a sync records and a refresh of a synced file writes again.
LibraryChange synced_again(const std::string& object_id, const std::string& producer,
                           const std::string& file_name) {
  // When the key is already there this updates the row in place, so a synced file can change
  // producer without a delete: object 1's a.zip moves from Alpha to beta this way.
  return sql("INSERT INTO synced_files (object_id, producer, file_name, path) VALUES (" + object_id + ", " +
             producer + ", " + file_name +
             ", '/y') ON CONFLICT(object_id, file_name) DO UPDATE SET producer = excluded.producer, path = "
             "excluded.path");
}

// The index writer writes object `numeric_id` of `producer` with `files`, those of `on_disk`
// lying in the sync folder (recorded as synced; the others' records forgotten).
LibraryChange indexed(std::int64_t numeric_id, const std::string& producer,
                      const std::vector<std::string>& files, const std::set<std::string>& on_disk) {
  return {"the index writer writes object " + std::to_string(numeric_id),
          [=](const CatalogConnection& connection, const std::filesystem::path& sync_dir) -> Status {
            // The files must be on disk before the index is written, since that is what decides
            // whether they are recorded as synced. The path is built without an object id, so two
            // objects of one producer with the same file name share one file.
            for (const auto& name : on_disk) {
              auto place = downloadable_local_path(sync_dir, producer, "Pack", name);
              if (!place) return fail("no place for " + name);
              std::filesystem::create_directories(place->parent_path());
              std::ofstream(*place) << "x";
            }
            return write_library_index(connection, sync_dir,
                                       testing::object_with(numeric_id, producer, "N", {}, files),
                                       std::nullopt, 10, {});
          }};
}

// `listed` names the objects that stay, not those that go.
LibraryChange removed_all_but(const std::set<std::string>& listed) {
  return {"the objects not listed are removed",
          [listed](const CatalogConnection& connection, const std::filesystem::path&) {
            return delete_removed_objects(connection, listed);
          }};
}

// The shared test library, with synced files a.zip (object 1, Alpha) and d.zip (object 3, Alpha).
using SyncedFileCounts = testing::TestLibraryTest;

TEST_F(SyncedFileCounts, EveryWriteKeepsTheCountsThoseOfTheRows) {
  struct Case {
    const char* why;
    std::vector<LibraryChange> steps;
    // The counts after the last step, which tell the steps did what they are meant to.
    const char* last;
  };
  // A synced file is in the library when a row of downloadables has the same object_id and
  // file_name, whatever its producer. In the first case beta goes from 1 0 to 1 1 when the file
  // arrives, stays there while a second copy comes and one goes, and is back at 1 0 once the last
  // copy is gone. In the case of renamed files Alpha ends at 3 1: a.zip and same.zip have lost
  // their files, and d.zip, by then held by two rows, still counts once.
  const std::vector<Case> cases = {
      {"a synced file before its file, its file twice, then neither",
       {synced("'40'", "'beta'", "'n.zip'"), file(40, "'40'", "'beta'", "'n.zip'"),
        file(40, "'40'", "'beta'", "'n.zip'"),
        sql("DELETE FROM downloadables WHERE ordinal = (SELECT MIN(ordinal) "
            "FROM downloadables WHERE file_name = 'n.zip')"),
        sql("DELETE FROM downloadables WHERE file_name = 'n.zip'"), sql("DELETE FROM synced_files")},
       ""},
      {"a synced file after its file, then filed under other producers",
       {synced("'10'", "'beta'", "'e.zip'"),
        sql("UPDATE synced_files SET producer = 'Alpha' WHERE file_name = 'e.zip'"),
        sql("UPDATE synced_files SET producer = 'nobody' WHERE file_name = 'e.zip'"),
        sql("UPDATE synced_files SET producer = CAST('Alpha' AS BLOB) WHERE file_name = 'e.zip'"),
        sql("UPDATE synced_files SET producer = 'Alpha'"),
        sql("DELETE FROM synced_files WHERE file_name = 'e.zip'")},
       "'Alpha' 2 2\n"},
      {"synced files written again as they were, and moved by the sync's upsert",
       {synced_again("'1'", "'Alpha'", "'a.zip'"), synced_again("'1'", "'beta'", "'a.zip'"),
        synced_again("'2'", "'Alpha'", "'c.zip'"), synced_again("'2'", "'Alpha'", "'c.zip'")},
       "'Alpha' 2 2\n'beta' 1 1\n"},
      {"every synced file renamed away from its file and back",
       {sql("UPDATE synced_files SET file_name = file_name || '.old'"),
        sql("UPDATE synced_files SET file_name = substr(file_name, 1, length(file_name) - 4)"),
        sql("UPDATE synced_files SET object_id = '10', file_name = 'e.zip' WHERE file_name = 'a.zip'")},
       "'Alpha' 2 2\n"},
      {"files renamed away from their synced files, onto each other and back",
       {sql("UPDATE downloadables SET file_name = 'a.old' WHERE file_name = 'a.zip'"),
        synced("'1'", "'Alpha'", "'same.zip'"),
        sql("UPDATE downloadables SET file_name = 'same.zip' WHERE numeric_object_id = 1"),
        sql("UPDATE downloadables SET file_name = 'b.zip' "
            "WHERE ordinal = (SELECT MIN(ordinal) FROM downloadables WHERE file_name = 'same.zip')"),
        sql("UPDATE downloadables SET object_id = '3', file_name = 'd.zip' WHERE file_name = 'same.zip'"),
        sql("UPDATE downloadables SET object_id = object_id, file_name = file_name"),
        sql("UPDATE downloadables SET ordinal = ordinal + 100")},
       "'Alpha' 3 1\n"},
      {"keys and producers of other types than text",
       {sql("UPDATE synced_files SET object_id = CAST(object_id AS BLOB) WHERE file_name = 'a.zip'"),
        sql("UPDATE downloadables SET object_id = CAST(object_id AS BLOB) WHERE file_name = 'a.zip'"),
        sql("UPDATE downloadables SET file_name = CAST(file_name AS BLOB) WHERE file_name = 'd.zip'"),
        synced("2", "'Alpha'", "'c.zip'"), synced("10.0", "'beta'", "'e.zip'"),
        synced("'20'", "X'47616D6D61'", "'f.zip'"), synced("'20'", "'Gamma'", "X'662E7A6970'"),
        file(20, "20", "'Gamma'", "CAST(X'662E7A6970' AS BLOB)"),
        sql("UPDATE synced_files SET producer = CAST(producer AS TEXT)")},
       "'Alpha' 3 2\n'Gamma' 2 2\n'beta' 1 0\n"},
      {"keys with bytes beyond ASCII and a NUL",
       {sql("UPDATE synced_files SET object_id = CAST(X'3100' AS TEXT) WHERE file_name = 'a.zip'"),
        file(1, "CAST(X'3100' AS TEXT)", "'Alpha'", "'a.zip'"), synced("'1'", "'Alpha'", "'b' || char(233)"),
        sql("UPDATE downloadables SET file_name = 'b' || char(233) WHERE file_name = 'b.zip'")},
       "'Alpha' 3 3\n"},
      {"writes that fail change nothing",
       {sql("INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('1', 'beta', 'a.zip', "
            "'/x')",
            true),
        // Fails at object 3's file, which is synced already, after the rows before it went in.
        sql("INSERT INTO synced_files (object_id, producer, file_name, path) "
            "SELECT object_id, producer, file_name, '/x' FROM downloadables ORDER BY numeric_object_id DESC",
            true),
        sql("INSERT INTO downloadables (numeric_object_id, object_id, producer, pack, file_name, payload) "
            "VALUES (2, '2', 'Alpha', 'P', 'c.zip', NULL)",
            true),
        sql("UPDATE synced_files SET file_name = 'a.zip' WHERE file_name = 'd.zip' AND object_id = '3'"),
        sql("UPDATE synced_files SET object_id = '1' WHERE file_name = 'a.zip' AND object_id = '3'", true)},
       "'Alpha' 2 1\n"},
      {"every file synced, then every file gone, then every synced file",
       {sql("INSERT OR IGNORE INTO synced_files (object_id, producer, file_name, path) "
            "SELECT object_id, producer, file_name, '/x' FROM downloadables"),
        sql("DELETE FROM downloadables"), sql("DELETE FROM synced_files")},
       ""},
      {"the index writer writes objects with files on disk and without, and again",
       {indexed(40, "beta", {"n.zip", "m.zip"}, {"n.zip"}), indexed(41, "beta", {"n.zip"}, {}),
        indexed(40, "beta", {"m.zip", "k.zip"}, {"n.zip", "m.zip"}),
        indexed(40, "Alpha", {"m.zip"}, {"m.zip"}), synced("'40'", "'beta'", "'gone.zip'"),
        indexed(40, "Alpha", {}, {})},
       "'Alpha' 3 2\n'beta' 3 1\n"},
      {"objects removed with their files and synced files",
       {synced("'2'", "'Alpha'", "'c.zip'"), synced("'30'", "'delta'", "'b.zip'"),
        removed_all_but({"2", "3", "10", "20", "30"}), removed_all_but({"10", "20"})},
       ""},
      {"a rolled back savepoint",
       {sql("SAVEPOINT undone"), synced("'2'", "'Alpha'", "'c.zip'"), sql("DELETE FROM downloadables"),
        sql("ROLLBACK TO undone"), sql("RELEASE undone")},
       "'Alpha' 2 2\n"},
  };
  // Two results that are less plain: among the keys of other types, the integer 2 is stored as
  // text and meets object '2', while 10.0 becomes '10.0' and meets no file, hence beta 1 0. In the
  // index writer's case Alpha ends at 3 2 because object 40's last write lists no files and leaves
  // its synced m.zip without one; beta's single match is object 41's n.zip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets its own folder and library, so its counts start from the 2 2 checked below
    // and no case sees another's writes.
    qb::testing::TempDir dir("synced-counts");
    auto fixture = testing::LibraryFixture::create(dir.path());
    ASSERT_TRUE(fixture) << fixture.error();
    ASSERT_TRUE(testing::add_test_library(*fixture));
    const CatalogConnection& connection = fixture->connection();
    EXPECT_EQ(kept_counts(connection), "'Alpha' 2 2\n");
    for (const LibraryChange& step : c.steps) {
      SCOPED_TRACE(step.what);
      auto written = step.write(connection, dir.path());
      EXPECT_EQ(written.has_value(), !step.fails) << (written ? "" : written.error());
      // This also runs after steps that fail, where the counts must be as they were. Comparing
      // after each step catches an error that a later step would cancel out.
      EXPECT_EQ(kept_counts(connection), recounted(connection));
    }
    EXPECT_EQ(kept_counts(connection), c.last);
  }
}

// The answer as text, or the error it fails with.
std::string summary_text(const Result<std::vector<FilteredProducerSummary>>& list) {
  if (!list) return "error: " + list.error();
  std::string text;
  for (const auto& s : *list) {
    // The figures are matching objects, files, synced files and total size, so "beta 1 1 2 1000"
    // reads as one object, one file, two synced files and a size of 1000.
    text += s.name + " " + std::to_string(s.matching_object_count) + " " +
            std::to_string(s.downloadable_count) + " " + std::to_string(s.synced_count) + " " +
            std::to_string(s.total_size) + "\n";
  }
  return text;
}

TEST_F(SyncedFileCounts, ACatalogWrittenBeforeTheCountsAnswersTheSameAndGetsThemOnItsNextWritingOpen) {
  // What an older build's catalog looks like: no count table and no triggers keeping it; that
  // build goes on writing synced files, one of no file of the library.
  for (const char* statement :
       {"DROP TRIGGER synced_counts_after_synced_insert", "DROP TRIGGER synced_counts_after_synced_delete",
        "DROP TRIGGER synced_counts_after_synced_update", "DROP TRIGGER synced_counts_after_file_insert",
        "DROP TRIGGER synced_counts_after_file_delete", "DROP TRIGGER synced_counts_after_file_update",
        "DROP TABLE producer_synced_counts",
        "INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('10', 'beta', 'e.zip', "
        "'/x')",
        "INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('10', 'beta', 'old.zip', "
        "'/x')",
        "INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ('2', 'beta', 'c.zip', "
        "'/x')"}) {
    // The order of the statements counts: the triggers go before the table, since one left behind
    // would make the inserts fail on the missing table. The inserts give beta three synced files:
    // e.zip, old.zip, which no file matches, and c.zip, which is a file of object 2, filed under
    // Alpha in the library.
    ASSERT_TRUE(fixture_->execute(statement)) << statement;
  }
  const std::vector<std::int64_t> every_object = {1, 2, 3, 10, 20, 30};
  auto answers = [&](const CatalogConnection& connection) {
    std::string text;
    // Both settings are asked, with a mark after each answer, so a row that slips from one answer
    // to the other is noticed.
    for (bool show_hidden : {false, true}) {
      text +=
          summary_text(query_matching_producers(connection, every_object, show_hidden, "name-asc")) + "--\n";
    }
    return text;
  };
  // The reference asks for its figures from_documents explicitly; each later answer must match it,
  // with or without the count table.
  std::string expected;
  for (bool show_hidden : {false, true}) {
    expected += summary_text(query_matching_producers_by(db(), id_list_json(every_object), show_hidden,
                                                         "name-asc", MatchingFileFigures::from_documents)) +
                "--\n";
  }
  // Guards the reference itself: 2 synced files for beta means that e.zip and c.zip count and
  // old.zip does not.
  EXPECT_NE(expected.find("beta 1 1 2 1000"), std::string::npos) << expected;

  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader && *reader);
  auto kept = has_synced_file_counts(**reader);
  ASSERT_TRUE(kept);
  // A read-only open adds no table, so the first answer compared has to do without the counts.
  EXPECT_FALSE(*kept);
  EXPECT_EQ(answers(**reader), expected);

  auto channel = make_change_channel();
  ReactiveLayer layer(channel.first);
  // This open has to fill the table from the rows, including those written while no trigger was
  // there, rather than start from zero.
  auto writer = open_catalog(dir_.path(), layer);
  ASSERT_TRUE(writer) << writer.error();
  kept = has_synced_file_counts(*writer);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(kept_counts(*writer), recounted(*writer));
  EXPECT_EQ(kept_counts(*writer), "'Alpha' 2 2\n'beta' 3 2\n");
  EXPECT_EQ(answers(*writer), expected);
  // The reader was opened before the table came back and must give the same answer now that it is
  // there.
  EXPECT_EQ(answers(**reader), expected);
}

}  // namespace
}  // namespace qb::catalog
