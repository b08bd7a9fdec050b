/*
 * Writes small made-up objects through the index writer and reads the catalog's tables back with
 * SQL, so each expectation is about stored rows and not about calls. Rows come back as text with
 * the columns joined by "|" and nulls shown as NULL, which ties every expected string to the
 * column order of its query. Within a test, later writes build on the rows of earlier ones, so the
 * order of the writes is part of what is checked. The first tests write through the write and
 * write_ok helpers; the last three build a LibraryIndexWriter themselves to reach grouped commits,
 * ending with a comparison of grouped and one-by-one writing.
 */
#include "catalog/index/index_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "catalog/catalog_database.hpp"
#include "catalog/index/object_removal.hpp"
#include "catalog/index/producer_summaries.hpp"
#include "catalog/testing/index_test_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using testing::file_document;
using testing::IndexFixture;
using testing::object_with;
using testing::unit_vector;
using Rows = std::vector<std::string>;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class IndexWriterTest : public IndexFixture {};

// The reference for a complete object: a change to any stored column or to the JSON form of a
// document shows here first. The smaller tests below look only at the columns their rule concerns.
TEST_F(IndexWriterTest, WritesOneObjectIntoEveryTable) {
  FetchedObject object;
  object.object_id = "42";
  object.producer_name = "Acme";
  object.library_added_at = "2024-01-02";
  object.source = "purchase";
  // Keys arrive in any order; stored documents are compact with keys in byte order.
  object.downloadables = {
      Json::parse(R"({"size": 10, "objectId": "42", "producer": "Acme", "pack": "Orcs", "fileName": "a.zip",
                     "numericObjectId": 42, "updatedAt": "2024-03-01", "kind": {"type": "file"}})"),
      file_document("42", "Acme", "Orcs", "b.stl", 42, 5, "2024-04-01")};
  // The number 7 among the tags is no text: it stays in the stored document but yields no tag row
  // and no word in the full-text row. The designer is null, so the producer Acme can only come
  // from the rest of the object.
  object.detail = Json::parse(R"({"name": "Orc Warband", "id": 42, "description": "Green and mean",
      "tags": ["Sci-Fi", "scifi", "Orcs", 7], "designer": null,
      "images": [{"thumbnail": {"url": "http://img/42.png"}}]})");
  // The word goblin stands nowhere in the object, so finding it in the full-text row's synonyms
  // column shows that the map was applied.
  SynonymMap synonyms{{{"orc", "goblin"}}};
  write_ok(object, unit_vector(3), synonyms);

  EXPECT_EQ(one("SELECT payload FROM objects WHERE object_id = '42'"),
            R"({"description":"Green and mean","designer":null,"id":42,)"
            R"("images":[{"thumbnail":{"url":"http://img/42.png"}}],"name":"Orc Warband",)"
            R"("tags":["Sci-Fi","scifi","Orcs",7]})");
  EXPECT_EQ(
      rows("SELECT ordinal, object_id, producer, pack, file_name, numeric_object_id, payload "
           "FROM downloadables ORDER BY ordinal"),
      (Rows{R"(0|42|Acme|Orcs|a.zip|42|{"fileName":"a.zip","kind":{"type":"file"},"numericObjectId":42,)"
            R"("objectId":"42","pack":"Orcs","producer":"Acme","size":10,"updatedAt":"2024-03-01"})",
            R"(1|42|Acme|Orcs|b.stl|42|{"fileName":"b.stl","kind":{"type":"file"},"numericObjectId":42,)"
            R"("objectId":"42","pack":"Orcs","producer":"Acme","size":5,"updatedAt":"2024-04-01"})"}));
  // created_at was never set on the object and is stored as NULL, not as an empty text.
  EXPECT_EQ(one("SELECT numeric_id, producer, object_name, pack, thumbnail_url, description, hidden, "
                "library_added_at, created_at, source FROM producer_objects"),
            "42|Acme|Orc Warband|Orcs|http://img/42.png|Green and mean|0|2024-01-02|NULL|purchase");
  // 'Sci-Fi' and 'scifi' share one key, shown by the longer lowercased form.
  EXPECT_EQ(rows("SELECT normalized_tag, display_name FROM object_tags ORDER BY normalized_tag"),
            (Rows{"orc|orcs", "scifi|sci-fi"}));
  // Unlike object_tags, tags_text keeps one word for each text tag, duplicates included: "Sci-Fi"
  // and "scifi" both become scifi, so it appears twice. The rowid equals the numeric id, which is
  // how a later rewrite can find the row.
  EXPECT_EQ(one("SELECT rowid, object_id, producer, object_name, pack, tags_text, description, synonyms "
                "FROM search_index"),
            "42|42|Acme|Orc Warband|Orcs|scifi scifi orc|Green and mean|goblin orc");
  // The vector is stored as raw floats: 1536 bytes are 384 values of 4 bytes each.
  EXPECT_EQ(one("SELECT numeric_id, length(embedding) FROM object_embeddings"), "42|1536");
  // The summary is added up from the two files: size 10 + 5 = 15, highest ordinal 1, and the later
  // of 2024-03-01 and 2024-04-01. Tags appear by display name, not by normalized key.
  EXPECT_EQ(one("SELECT producer, object_count, downloadable_count, thumbnails, total_size, max_ordinal, "
                "latest_updated_at, tags, hidden, latest_library_added_at FROM producer_summaries"),
            R"(Acme|1|2|["http://img/42.png"]|15|1|2024-04-01|["orcs","sci-fi"]|0|2024-01-02)");
  // The times change from run to run, so the query compares the two columns with each other and
  // yields 1 when they are equal.
  EXPECT_EQ(one("SELECT version, total_objects, generated_at = updated_at FROM library_meta"), "5|10|1");
}

// A rewrite replaces what the new object states and keeps what it cannot state or leaves out. Each
// file is given a fresh ordinal even when its name is unchanged.
TEST_F(IndexWriterTest, RewriteKeepsHiddenFlagsAndEarlierDatesAndMovesFilesToTheEnd) {
  FetchedObject first = object_with(1, "Acme", "One", {}, {"a.zip", "b.zip", "c.zip"});
  first.library_added_at = "2024-01-01";
  first.created_at = "2023-12-01";
  write_ok(first);
  write_ok(object_with(2, "Acme", "Two", {}, {"x.zip"}));
  // The hidden flag is stored twice, for the object and for its producer, and a rewrite has to
  // keep both. Setting them by SQL stands apart from anything the writer is given.
  exec("UPDATE producer_objects SET hidden = 1 WHERE numeric_id = 1");
  exec("UPDATE producer_summaries SET hidden = 1");

  // Only created_at is given this time, so it moves to 2023-12-05 while library_added_at must keep
  // its earlier value. A missing date never clears a stored one.
  FetchedObject again = object_with(1, "Acme", "One renamed", {}, {"a.zip", "b.zip", "c.zip"});
  again.created_at = "2023-12-05";  // library_added_at missing this time
  write_ok(again);

  EXPECT_EQ(one("SELECT object_name, hidden, library_added_at, created_at FROM producer_objects "
                "WHERE numeric_id = 1"),
            "One renamed|1|2024-01-01|2023-12-05");
  // The rewrite takes its old share out of the summary before adding the new one: 3 files + 1 file
  // stay 4, where adding alone would give 7 files and 3 objects.
  EXPECT_EQ(one("SELECT hidden, object_count, downloadable_count FROM producer_summaries"), "1|2|4");
  // The rewritten files get ordinals above every other file.
  EXPECT_EQ(rows("SELECT ordinal FROM downloadables WHERE object_id = '1' ORDER BY ordinal"),
            (Rows{"4", "5", "6"}));
  // Written again as the last files, they get the same ordinals back.
  write_ok(again);
  // The first writes used ordinals 0 to 2 for object 1 and 3 for object 2, so the rewrite began at
  // 4. On the third write the object's own rows 4 to 6 no longer count, the highest remaining
  // ordinal is again 3, and numbering starts at 4 once more.
  EXPECT_EQ(rows("SELECT ordinal FROM downloadables WHERE object_id = '1' ORDER BY ordinal"),
            (Rows{"4", "5", "6"}));
}

// All cases run against the same stored object. Since a refused write must leave nothing behind,
// each case also starts from the state the first one found.
TEST_F(IndexWriterTest, AFaultyFileDocumentChangesNothingOfTheObject) {
  write_ok(object_with(7, "Acme", "Seven", {"old"}, {"a.zip", "b.zip"}));
  // Includes the ordinals, so even deleting the files and writing identical ones back would be
  // noticed.
  const Rows before = rows("SELECT * FROM downloadables ORDER BY ordinal");
  const Rows tags_before = rows("SELECT * FROM object_tags");

  struct Case {
    const char* why;
    Json document;
    const char* error;
  };
  const Json good = file_document("7", "Acme", "Pack", "c.zip", 7);
  // Takes a fresh copy of the good document each time, so a case differs from a valid file in
  // exactly one key and the error can only come from that key.
  const auto with = [&](const char* key, Json value) {
    Json doc = good;
    doc[key] = std::move(value);
    return doc;
  };
  const Case cases[] = {
      {"not an object", Json("c.zip"), "invalid_downloadable_entry"},
      {"object id not text", with("objectId", 7), "invalid_downloadable_object_id"},
      // a file of another object must not replace this object's files
      {"another object's file", with("objectId", "8"), "mismatched_object_id"},
      {"producer not text", with("producer", nullptr), "invalid_downloadable_producer"},
      {"pack not text", with("pack", 1), "invalid_downloadable_pack"},
      {"file name not text", with("fileName", false), "invalid_downloadable_file_name"},
      {"numeric id a fraction", with("numericObjectId", 12.5),
       "missing numericObjectId in downloadable payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FetchedObject object = object_with(7, "Acme", "Seven new", {"new"}, {"a.zip"});
    // The faulty document comes after a valid one, and the name and tag are new as well. A writer
    // that stored things as it went and stopped at the fault would leave some of them behind.
    object.downloadables.push_back(c.document);
    auto written = write(object);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(rows("SELECT * FROM downloadables ORDER BY ordinal"), before);
    EXPECT_EQ(rows("SELECT * FROM object_tags"), tags_before);
    EXPECT_EQ(one("SELECT object_name FROM producer_objects"), "Seven");
  }
}

// Without a detail there is no new document to store, so the objects row keeps the last one. The
// per-object row, tags and full-text row are rebuilt from what this write brings, so the old name
// and tag vanish from them although the kept document still has the name.
TEST_F(IndexWriterTest, ObjectWithoutDetailKeepsItsDocumentAndLosesItsTags) {
  write_ok(object_with(5, "Acme", "Five", {"dragon"}));
  FetchedObject bare = object_with(5, "Acme", "", {}, {"a.zip", "b.zip"}, "Pack B");
  bare.detail.reset();
  write_ok(bare);
  EXPECT_EQ(one("SELECT json_extract(payload, '$.name') FROM objects"), "Five");
  // An absent name or description becomes an empty text, while an absent thumbnail becomes NULL.
  // The pack comes from the file documents.
  EXPECT_EQ(one("SELECT object_name, description, thumbnail_url, pack FROM producer_objects"),
            "||NULL|Pack B");
  EXPECT_TRUE(rows("SELECT * FROM object_tags").empty());
  EXPECT_EQ(one("SELECT producer, object_name, pack, tags_text FROM search_index"), "Acme||Pack B|");
}

// Files normally name the producer. With an empty list the writer turns to the detail's designer,
// and with no file to name a pack the pack is stored empty.
TEST_F(IndexWriterTest, ObjectWithoutFilesTakesTheDesignerAsProducer) {
  write_ok(object_with(9, "Acme", "Nine", {}, {"a.zip"}));
  FetchedObject object = object_with(9, "ignored", "Nine", {"tag"}, {});
  // The name is null, so the username is the one taken: a null counts as missing and does not end
  // the search for a producer.
  object.detail->operator[]("designer") = Json{{"name", nullptr}, {"username", "designer9"}};
  write_ok(object);
  EXPECT_TRUE(rows("SELECT * FROM downloadables").empty());
  EXPECT_EQ(one("SELECT producer, pack FROM producer_objects"), "designer9|");
  // The object moved producer: the old one has no objects left and loses its summary.
  EXPECT_EQ(rows("SELECT producer, object_count, downloadable_count FROM producer_summaries"),
            (Rows{"designer9|1|0"}));
}

// Id 0 with the detail's own id erased leaves no usable numeric id. The write still succeeds and
// keeps the document and the file, but every table keyed by numeric id stays empty, and the vector
// passed in is dropped.
TEST_F(IndexWriterTest, ObjectWithoutNumericIdGetsNoPerObjectRows) {
  FetchedObject object = object_with(0, "Acme", "Zero");
  object.detail->erase("id");
  write_ok(object, unit_vector(1));
  EXPECT_EQ(one("SELECT count(*) FROM downloadables"), "1");
  EXPECT_EQ(one("SELECT count(*) FROM objects"), "1");
  testing::expect_empty_tables(
      db(), {"producer_objects", "object_tags", "search_index", "object_embeddings", "producer_summaries"});
}

// The two ids are kept apart: the file row stores the 33 from its own document, while the
// per-object row is keyed by the detail's 3. The second write passes no vector, which means
// "unchanged" and not "delete".
TEST_F(IndexWriterTest, DetailIdWinsOverTheFileIdAndMissingEmbeddingKeepsTheOldVector) {
  FetchedObject object = object_with(3, "Acme", "Three");
  testing::set_member(object.downloadables[0], "numericObjectId", 33);
  write_ok(object, unit_vector(2));
  EXPECT_EQ(one("SELECT numeric_object_id FROM downloadables"), "33");
  EXPECT_EQ(one("SELECT numeric_id FROM producer_objects"), "3");
  write_ok(object, std::nullopt);
  EXPECT_EQ(one("SELECT numeric_id FROM object_embeddings"), "3");
}

TEST_F(IndexWriterTest, SettlesSyncedFileRecordsFromTheDisk) {
  const auto folder = sync_dir() / "Acme" / "Pack";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so all 5 bytes are on disk before the
  // writer looks at the file.
  std::ofstream(folder / "here.zip") << "12345";
  exec(
      "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at) VALUES "
      "('4', 'Acme', 'gone.zip', '/old', 1, 'then'), ('4', 'Acme', 'here.zip', '/old', 1, 'then'), "
      "('4', 'Acme', 'unlisted.zip', '/old', 1, 'then')");
  // Three outcomes in one write: here.zip is found, so its path, size and time are renewed;
  // gone.zip is listed but missing, so its record goes; unlisted.zip is not among the object's
  // files, so its record stays as it was, without regard to the disk.
  write_ok(object_with(4, "Acme", "Four", {}, {"here.zip", "gone.zip"}));
  EXPECT_EQ(rows("SELECT file_name, path, size, synced_at <> 'then' FROM synced_files ORDER BY file_name"),
            (Rows{"here.zip|" + (folder / "here.zip").string() + "|5|1", "unlisted.zip|/old|1|0"}));
}

// Two files of one object under one name in different packs share one record: the files are
// settled in list order, so the last one decides, whether the record was there before or was
// written by the first.
TEST_F(IndexWriterTest, TheLastOfTwoFilesWithOneNameDecidesItsRecord) {
  std::filesystem::create_directories(sync_dir() / "Acme" / "Here");
  std::ofstream(sync_dir() / "Acme" / "Here" / "same.zip") << "123";
  struct Case {
    const char* why;
    std::vector<std::string> packs;
    bool recorded_before;
    Rows expected;
  };
  // The size expected is the 3 bytes found on disk, not the 100 the file document claims. In the
  // first pair the second file's absence must also remove what the first one has just recorded.
  const Case cases[] = {
      {"on disk, then missing", {"Here", "Gone"}, false, {}},
      {"on disk, then missing, recorded before", {"Here", "Gone"}, true, {}},
      {"missing, then on disk", {"Gone", "Here"}, false, {"same.zip|3"}},
      {"missing, then on disk, recorded before", {"Gone", "Here"}, true, {"same.zip|3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The cases share one catalog, so records left by the case before would otherwise decide this
    // one.
    exec("DELETE FROM synced_files");
    if (c.recorded_before) {
      exec(
          "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at) VALUES "
          "('6', 'Acme', 'same.zip', '/old', 1, 'then')");
    }
    FetchedObject object = object_with(6, "Acme", "Six", {}, {});
    for (const auto& pack : c.packs) {
      object.downloadables.push_back(testing::file_document("6", "Acme", pack, "same.zip", 6, 100));
    }
    write_ok(object);
    EXPECT_EQ(rows("SELECT file_name, size FROM synced_files"), c.expected);
  }
}

// Whether any folder of an object's packs is there, and whether it has records, decides how
// far its files are looked for; the records come out the same either way.
TEST_F(IndexWriterTest, RecordsOfFilesWhosePackFoldersAreMissingAreDropped) {
  std::filesystem::create_directories(sync_dir() / "Acme" / "Here");
  std::ofstream(sync_dir() / "Acme" / "Here" / "b.zip") << "123";
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // pack, file name
    bool recorded_before;
    Rows expected;
  };
  // A b.zip exists on disk in the pack folder Here, yet where the object lists it under Lost its
  // record is dropped: the pack's folder decides, not the file name alone. The record of
  // unlisted.zip survives every case that has it, because the object does not list that file.
  const Case cases[] = {
      {"no folder, no record", {{"Gone", "a.zip"}, {"Lost", "b.zip"}}, false, {}},
      {"no folder, records", {{"Gone", "a.zip"}, {"Lost", "b.zip"}}, true, {"unlisted.zip|/old"}},
      {"one folder there, records",
       {{"Gone", "a.zip"}, {"Here", "b.zip"}},
       true,
       {"b.zip|" + (sync_dir() / "Acme" / "Here" / "b.zip").string(), "unlisted.zip|/old"}},
      {"one folder there, no record",
       {{"Here", "b.zip"}, {"Gone", "a.zip"}},
       false,
       {"b.zip|" + (sync_dir() / "Acme" / "Here" / "b.zip").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    exec("DELETE FROM synced_files");
    if (c.recorded_before) {
      exec(
          "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at) VALUES "
          "('7', 'Acme', 'a.zip', '/old', 1, 'then'), ('7', 'Acme', 'b.zip', '/old', 1, 'then'), "
          "('7', 'Acme', 'unlisted.zip', '/old', 1, 'then')");
    }
    FetchedObject object = object_with(7, "Acme", "Seven", {}, {});
    for (const auto& [pack, name] : c.files) {
      object.downloadables.push_back(testing::file_document("7", "Acme", pack, name, 7, 100));
    }
    write_ok(object);
    EXPECT_EQ(rows("SELECT file_name, path FROM synced_files ORDER BY file_name"), c.expected);
  }
}

TEST_F(IndexWriterTest, AFolderThatCannotBeLookedIntoKeepsTheRecordsOfItsFiles) {
  // A producer folder that cannot be looked into (a symbolic link to itself here; for other users
  // its mode or a failing disk) says nothing about the files in it.
  std::filesystem::create_directory_symlink("Loop", sync_dir() / "Loop");
  exec(
      "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at) VALUES "
      "('5', 'Loop', 'kept.zip', '/old', 1, 'then')");
  write_ok(object_with(5, "Loop", "Five", {}, {"kept.zip"}));
  // The old time "then" shows that the record was left alone, not removed and written again.
  EXPECT_EQ(rows("SELECT file_name, path, size, synced_at FROM synced_files"),
            (Rows{"kept.zip|/old|1|then"}));
}

// A file counts toward the producer named in its own document, an object only toward the producer
// it belongs to. Beta therefore has 2 files of 100 + 7 = 107 bytes but still 1 object.
TEST_F(IndexWriterTest, FilesOfOtherProducersCountTowardTheirOwnSummaries) {
  write_ok(object_with(1, "Beta", "Beta's own"));
  FetchedObject mixed = object_with(2, "Acme", "Mixed", {}, {"a.zip"});
  mixed.downloadables.push_back(file_document("2", "Beta", "Pack", "b.zip", 2, 7));
  write_ok(mixed);
  EXPECT_EQ(rows("SELECT producer, object_count, downloadable_count, total_size FROM producer_summaries "
                 "ORDER BY producer"),
            (Rows{"Acme|1|1|100", "Beta|1|2|107"}));
}

// A producer's first object finds files of it already there, listed by another producer's object:
// its first summary counts them too, their update times as well.
TEST_F(IndexWriterTest, AProducersFirstSummaryCountsItsFilesListedBefore) {
  FetchedObject mixed = object_with(2, "Acme", "Mixed", {}, {"a.zip"});
  mixed.downloadables.push_back(file_document("2", "Beta", "Pack", "b.zip", 2, 7, "2024-09-01"));
  write_ok(mixed);
  // A producer that only has files in other producers' objects gets no summary; its first own
  // object creates one.
  EXPECT_EQ(one("SELECT count(*) FROM producer_summaries WHERE producer = 'Beta'"), "0");
  FetchedObject own = object_with(1, "Beta", "Beta's own", {}, {});
  own.downloadables.push_back(file_document("1", "Beta", "Pack", "c.zip", 1, 5, "2024-01-01"));
  write_ok(own);
  // Size 7 + 5 = 12 over two files. The latest update, 2024-09-01, comes from the file listed
  // earlier, so a summary built from the new object alone would show 2024-01-01.
  EXPECT_EQ(
      one("SELECT object_count, downloadable_count, total_size, latest_updated_at FROM producer_summaries "
          "WHERE producer = 'Beta'"),
      "1|2|12|2024-09-01");
}

// Both objects share the producer and the file name a.zip, so a delete keyed on those alone,
// without the object id, would take object 2's file too.
TEST_F(IndexWriterTest, RewritingOneObjectNeverTouchesAnothersRows) {
  write_ok(object_with(1, "Acme", "One", {"red"}, {"a.zip"}), unit_vector(1));
  write_ok(object_with(2, "Acme", "Two", {"blue"}, {"a.zip"}), unit_vector(2));
  const auto snapshot = [&] {
    Rows all;
    for (const char* sql :
         {"SELECT * FROM objects WHERE object_id = '2'",
          "SELECT object_id, producer, file_name, payload FROM downloadables WHERE object_id = '2'",
          "SELECT * FROM producer_objects WHERE numeric_id = 2",
          "SELECT * FROM object_tags WHERE numeric_id = 2",
          "SELECT rowid, * FROM search_index WHERE rowid = 2",
          "SELECT numeric_id FROM object_embeddings WHERE numeric_id = 2"}) {
      for (auto& row : rows(sql)) all.push_back(row);
    }
    return all;
  };
  const Rows before = snapshot();
  write_ok(object_with(1, "Acme", "One again", {"green"}, {"a.zip", "b.zip"}), unit_vector(3));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(IndexWriterTest, GroupedObjectsCommitTogetherAndAFailedOneTakesNothingWithIt) {
  // Object 2 fails half-way, after its files are written: a failure late in the object's write.
  exec(
      "CREATE TRIGGER refuse_two BEFORE INSERT ON producer_objects WHEN NEW.numeric_id = 2 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // A second connection sees committed rows only, which makes it the way to tell an open group
  // from a committed one; db() itself would already see the group's rows.
  auto reader = open_catalog_read_only(sync_dir());
  ASSERT_TRUE(reader && *reader) << (reader ? "no catalog" : reader.error());
  // Prepares its statement anew on every call, so each count reads the catalog as last committed.
  // It checks with EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value.
  const auto committed_objects = [&] {
    auto count = (*reader)->prepare("SELECT COUNT(*) FROM objects");
    EXPECT_TRUE(count && count->step().value_or(false));
    return count->column_int64(0);
  };
  {
    LibraryIndexWriter writer(db(), sync_dir(), {});
    writer.group_commits();
    ASSERT_TRUE(writer.write(object_with(1, "Acme", "One"), std::nullopt, 4));
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. The files
    // written before it must therefore be taken back by the writer itself, without touching object
    // 1 in the same group.
    const auto refused = writer.write(object_with(2, "Acme", "Two", {}, {"b.zip"}), std::nullopt, 4);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("refused"), std::string::npos);
    ASSERT_TRUE(writer.write(object_with(3, "Acme", "Three"), std::nullopt, 4));
    EXPECT_EQ(committed_objects(), 0);  // the group is not visible before its commit
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(committed_objects(), 2);
    ASSERT_TRUE(writer.write(object_with(4, "Acme", "Four"), std::nullopt, 4));
    EXPECT_GT(db().checkpoint_frames()->load(), kAutoCheckpointFrames);  // fewer checkpoints meanwhile
  }  // a dropped writer commits its open group
  EXPECT_EQ(committed_objects(), 3);
  EXPECT_EQ(db().checkpoint_frames()->load(), kAutoCheckpointFrames);
  // Object 2's b.zip had already been inserted when the trigger fired; its absence shows that the
  // object was undone as a whole.
  EXPECT_EQ(rows("SELECT object_id FROM downloadables ORDER BY object_id"), (Rows{"1", "3", "4"}));
  EXPECT_EQ(one("SELECT object_count, downloadable_count FROM producer_summaries"), "3|3");
}

// Within a group the summaries are held in memory, so Beta falls to no objects and rises again
// before anything reaches the table. Its final row must count only object 3: 1 object, 2 files and
// the tag elf. An orc tag here would be left over from the objects that moved to Acme.
TEST_F(IndexWriterTest, AGroupsSummariesFollowAProducerThatLosesItsLastObjectAndGetsAnother) {
  {
    LibraryIndexWriter writer(db(), sync_dir(), {});
    writer.group_commits();
    ASSERT_TRUE(writer.write(object_with(1, "Beta", "One", {"orc"}, {"a.zip"}), std::nullopt, 3));
    ASSERT_TRUE(writer.write(object_with(2, "Beta", "Two", {}, {"b.zip"}), std::nullopt, 3));
    // Beta's last objects move to Acme, then a new one comes: Beta's summary starts afresh.
    ASSERT_TRUE(writer.write(object_with(1, "Acme", "One", {"orc"}, {"a.zip"}), std::nullopt, 3));
    ASSERT_TRUE(writer.write(object_with(2, "Acme", "Two", {}, {"b.zip"}), std::nullopt, 3));
    ASSERT_TRUE(writer.write(object_with(3, "Beta", "Three", {"elf"}, {"c.zip", "d.zip"}), std::nullopt, 3));
    ASSERT_TRUE(writer.commit());
  }
  EXPECT_EQ(rows("SELECT producer, object_count, downloadable_count, tags FROM producer_summaries ORDER BY "
                 "producer"),
            (Rows{"Acme|2|2|[\"orc\"]", "Beta|1|2|[\"elf\"]"}));
}

// A grouped writer writes the full-text rows and vectors of its objects when the group commits;
// whatever happened in the group, it leaves exactly the rows that writing each object alone does.
TEST_F(IndexWriterTest, AGroupLeavesTheRowsOfItsObjectsWrittenOneByOne) {
  struct Step {
    FetchedObject object;
    std::optional<std::vector<float>> vector;
    // Set when the step's write is expected to fail; the steps after it still run.
    bool refused = false;
  };
  // The name also goes into the description, so a rewrite under another name has to clear the old
  // word from two full-text columns.
  const auto with_tags = [](std::int64_t id, const char* name, std::vector<std::string> tags,
                            const char* producer = "Acme") {
    FetchedObject object = object_with(id, producer, name, std::move(tags), {"a.zip", "b.zip"});
    (*object.detail)["description"] = std::string("about ") + name;
    return object;
  };
  const auto with_thumbnail = [&](std::int64_t id, const char* name, const char* url,
                                  const char* producer = "Acme") {
    FetchedObject object = with_tags(id, name, {}, producer);
    (*object.detail)["images"] = Json::array({{{"thumbnail", {{"url", url}}}}});
    return object;
  };
  struct Case {
    const char* why;
    std::vector<Step> steps;
    // Ids still listed after the group's commit, when the refresh removes the others.
    std::optional<std::set<std::string>> listed;
  };
  // In the thumbnails case objects 1 and 4 share 1.jpg until object 1 changes to 1b.jpg, so the
  // address must stay in Acme's summary on account of object 4. The quotes in object 3's address
  // need escaping in the JSON list, and its last write drops the thumbnail altogether. In the last
  // case only object 2 is still listed, so 1 and 3 are removed once the group is committed.
  const Case cases[] = {
      {"new objects",
       {{with_tags(1, "dragon", {"Wyrm"}), unit_vector(1)}, {with_tags(2, "orc", {}), unit_vector(2)}},
       std::nullopt},
      {"an object written twice",
       {{with_tags(1, "dragon", {"Wyrm"}), unit_vector(1)},
        {with_tags(2, "orc", {"Green"}), unit_vector(2)},
        {with_tags(1, "knight", {"Steel", "Wyrm"}), unit_vector(3)}},
       std::nullopt},
      {"a rewrite without a vector keeps the earlier one",
       {{with_tags(1, "dragon", {}), unit_vector(1)}, {with_tags(1, "drake", {}), std::nullopt}},
       std::nullopt},
      {"a refused rewrite after the object was written",
       {{with_tags(1, "dragon", {"Wyrm"}), unit_vector(1)},
        {with_tags(1, "wizard", {"Robe"}, "Refused"), unit_vector(4), true},
        {with_tags(2, "orc", {}), unit_vector(2)}},
       std::nullopt},
      {"a refused new object",
       {{with_tags(2, "orc", {}), unit_vector(2)},
        {with_tags(3, "wizard", {"Robe"}, "Refused"), unit_vector(4), true},
        {with_tags(1, "dragon", {}), unit_vector(1)}},
       std::nullopt},
      {"thumbnails added, replaced, repeated, dropped and refused",
       {{with_thumbnail(1, "dragon", "https://cdn.example/1.jpg"), unit_vector(1)},
        {with_tags(2, "orc", {}), unit_vector(2)},
        {with_thumbnail(3, "elf", "https://cdn.example/\"3\".jpg"), unit_vector(3)},
        {with_thumbnail(4, "troll", "https://cdn.example/1.jpg"), unit_vector(4)},
        {with_thumbnail(1, "drake", "https://cdn.example/1b.jpg"), unit_vector(5)},
        {with_thumbnail(5, "wizard", "https://cdn.example/5.jpg", "Refused"), unit_vector(6), true},
        {with_thumbnail(6, "knight", "https://cdn.example/6.jpg"), unit_vector(7)},
        {with_tags(3, "elf", {}), unit_vector(3)},
        {with_thumbnail(7, "tank", "https://cdn.example/7.jpg", "Beta"), unit_vector(8)},
        {with_thumbnail(8, "mech", "https://cdn.example/8.jpg", "Beta"), unit_vector(9)}},
       std::nullopt},
      {"objects removed after the group",
       {{with_tags(1, "dragon", {"Wyrm"}), unit_vector(1)},
        {with_tags(2, "orc", {}), unit_vector(2)},
        {with_tags(3, "elf", {}), unit_vector(3)},
        {with_tags(1, "drake", {"Wyrm"}), unit_vector(5)}},
       std::set<std::string>{"2"}},
  };

  // Everything the writer stores, read back; the full-text index answers through its own index.
  const auto stored = [](const CatalogConnection& db) {
    Rows all;
    // Each query is ordered by a key, so the comparison does not depend on when a row was written.
    // The MATCH queries carry their word as a first column to keep their rows apart. The name
    // wizard is used only by refused steps, so a hit for it would mean a full-text row outlived
    // its object's failure.
    for (const char* sql :
         {"SELECT * FROM objects ORDER BY object_id", "SELECT * FROM downloadables ORDER BY ordinal",
          "SELECT * FROM producer_objects ORDER BY numeric_id",
          "SELECT * FROM object_tags ORDER BY numeric_id, normalized_tag",
          "SELECT rowid, * FROM search_index ORDER BY rowid",
          "SELECT numeric_id, hex(embedding) FROM object_embeddings ORDER BY numeric_id",
          "SELECT * FROM producer_summaries ORDER BY producer",
          "SELECT 'dragon', rowid FROM search_index WHERE search_index MATCH 'dragon' ORDER BY rowid",
          "SELECT 'wyrm', rowid FROM search_index WHERE search_index MATCH 'wyrm' ORDER BY rowid",
          "SELECT 'drake', rowid FROM search_index WHERE search_index MATCH 'drake' ORDER BY rowid",
          "SELECT 'wizard', rowid FROM search_index WHERE search_index MATCH 'wizard' ORDER BY rowid"}) {
      for (auto& row : testing::rows_of(db, sql)) all.push_back(row);
    }
    // A command of SQLite's full-text module, given as an insert into the column named after the
    // table. It fails if the index disagrees with the stored text, which plain selects would not
    // reveal.
    auto check = db.execute("INSERT INTO search_index (search_index) VALUES ('integrity-check')");
    EXPECT_TRUE(check.has_value()) << (check ? "" : check.error());
    return all;
  };
  const auto written = [&](const Case& c, bool grouped) {
    // A new folder for each run gives the grouped and the one-by-one writes the same empty start.
    // It is declared before the connection and so is removed only after the catalog has closed.
    qb::testing::TempDir folder("grouped");
    auto db = open_catalog(folder.path(), layer_);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error());
    // No catalog gives an empty result, which the caller's check for stored rows turns into a
    // failure.
    if (!db) return Rows{};
    // A producer's first summary fails: a failure after every other row of the object is written.
    EXPECT_TRUE(
        db->execute("CREATE TRIGGER refuse BEFORE INSERT ON producer_summaries "
                    "WHEN NEW.producer = 'Refused' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Declared after the connection so that it is destroyed first, as the writer must not outlive
    // it.
    std::optional<LibraryIndexWriter> writer;
    if (grouped) {
      writer.emplace(*db, folder.path(), SynonymMap{});
      writer->group_commits();
    }
    for (const Step& step : c.steps) {
      auto ok = grouped ? writer->write(step.object, step.vector, 3)
                        : write_library_index(*db, folder.path(), step.object, step.vector, 3, {});
      EXPECT_EQ(ok.has_value(), !step.refused) << (ok ? "written" : ok.error());
    }
    // Full-text rows and vectors reach their tables only at the commit. Removing objects before it
    // would miss the held rows, which would then be written for objects already gone.
    if (grouped) {
      EXPECT_TRUE(writer->commit());
    }
    if (c.listed) {
      EXPECT_TRUE(delete_removed_objects(*db, *c.listed));
    }
    return stored(*db);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Rows alone = written(c, false);
    // Two empty results would compare equal, so the one-by-one run must have stored something
    // before it can serve as the measure.
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(written(c, true), alone);
  }
}

}  // namespace
}  // namespace qb::catalog
