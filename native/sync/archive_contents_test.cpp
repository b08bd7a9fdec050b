/*
 * Checks how the files of a ZIP archive are listed and how the listing is stored in the archive's
 * catalog record. The listing tests write crafted bytes to a temporary directory and read them
 * back through list_zip_entries(). The storing tests add records through the catalog fixture,
 * store a listing and compare the payloads. Failures are told apart by the prefix that names their
 * stage.
 */
#include "sync/archive_contents.hpp"

#include <gtest/gtest.h>

#include "sync/sync_catalog_fixture.hpp"
#include "testing/temp_dir.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::sync {
namespace {

using zip::testing::file;
using zip::testing::zip_bytes;

class ListZipEntries : public ::testing::Test {
 protected:
  // Counts up the file name (a1.zip, a2.zip), so several archives of one test do not overwrite
  // each other.
  std::string write(const std::string& bytes) {
    const auto path = dir_.path() / ("a" + std::to_string(++count_) + ".zip");
    zip::testing::write_file(path, bytes);
    return path.string();
  }
  qb::testing::TempDir dir_;
  int count_ = 0;
};

TEST_F(ListZipEntries, NamesAreNormalisedFoldersSkippedOrderKept) {
  // Six entries go in and three come out: the folder, the empty name and the name made only of
  // separators are dropped. Backslashes become slashes, and leading or doubled slashes vanish.
  auto listed = list_zip_entries(write(
      zip_bytes({file("Model/", ""), file("Model\\part.stl", "12345"), file("//a//b.txt", "xy").deflated(),
                 file("readme.txt", ""), file("", "lost"), file("\\\\", "")})));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].path, "Model/part.stl");
  EXPECT_EQ((*listed)[0].size, 5u);
  EXPECT_EQ((*listed)[1].path, "a/b.txt");
  // The uncompressed size, although this entry is stored deflated.
  EXPECT_EQ((*listed)[1].size, 2u);
  EXPECT_EQ((*listed)[2].path, "readme.txt");
  EXPECT_EQ(
      to_compact(collect_archive_file_entries(*listed)),
      R"([{"path":"Model/part.stl","size":5},{"path":"a/b.txt","size":2},{"path":"readme.txt","size":0}])");
}

TEST_F(ListZipEntries, HostileArchivesAreListedOrRefusedWithTheirStage) {
  const std::string good = zip_bytes({file("a.stl", "abc"), file("b.stl", "def")});
  struct Case {
    const char* what;
    std::string bytes;
    const char* error_prefix;  // null: listed
    std::size_t entries = 0;
  };
  // The cut takes 30 bytes, more than the 22 of a ZIP end record without a comment. The lying
  // entry declares 1 TiB for one byte of data and is still listed, because listing reads headers
  // and unpacks nothing.
  const Case cases[] = {
      {"not a zip", "this is not an archive", "zip: "},
      {"empty file", "", "zip: "},
      {"cut inside the directory", good.substr(0, good.size() - 30), "zip: "},
      {"no entries", zip_bytes({}), nullptr, 0},
      {"encrypted", zip_bytes({file("secret.stl", "abc").flagged_encrypted()}), nullptr, 0},
      // only what extraction would serve is listed
      {"hostile names", zip_bytes({file("../../x", "1"), file("/abs/y", "2"), file("C:\\z", "3")}), nullptr,
       1},
      {"declared size lies", zip_bytes({file("big.stl", "x").declaring(1ull << 40)}), nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto listed = list_zip_entries(write(c.bytes));
    if (c.error_prefix) {
      ASSERT_FALSE(listed);
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(listed.error().rfind(c.error_prefix, 0), 0u) << listed.error();
    } else {
      ASSERT_TRUE(listed) << listed.error();
      EXPECT_EQ(listed->size(), c.entries);
    }
  }
  auto missing = list_zip_entries((dir_.path() / "none.zip").string());
  ASSERT_FALSE(missing);
  // A file that cannot be opened has a stage of its own, apart from the "zip: " of unreadable
  // content.
  EXPECT_EQ(missing.error(), "open: No such file or directory");
}

TEST_F(ListZipEntries, HundredThousandEntries) {
  std::vector<zip::testing::FixtureEntry> entries;
  entries.reserve(100'000);
  // The count passes 65,535, the most that the 16-bit entry count of a plain ZIP end record can
  // hold.
  for (int i = 0; i < 100'000; ++i) entries.push_back(file("d/" + std::to_string(i), ""));
  auto listed = list_zip_entries(write(zip_bytes(entries)));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 100'000u);
  EXPECT_EQ(listed->back().path, "d/99999");
}

class StoreArchiveContents : public testing::SyncCatalogFixture {};

TEST_F(StoreArchiveContents, ReplacesTheListOfArchivesOnly) {
  add_downloadable(testing::entry("1", "pack.zip", {{"scheme", "archive_name"}}));
  Json file_entry = testing::entry("1", "notes.zip", {{"scheme", "archive_name"}});
  // The name ends in .zip but the kind says file; the kind decides whether the contents are
  // replaced.
  file_entry["kind"] = {{"type", "file"}};
  add_downloadable(file_entry);
  const auto before = payload_of("1", "notes.zip");

  auto connection = open();
  // The three escaped bytes are U+FFFD in UTF-8; they must reach the stored JSON as they are, not
  // as an escape.
  const ArchiveEntryList entries = {{"a/b.stl", 7}, {"c\xEF\xBF\xBD.txt", 1}};
  ASSERT_TRUE(store_archive_contents(connection, "1", "pack.zip", entries));
  auto stored = Json::parse(*payload_of("1", "pack.zip"));
  EXPECT_EQ(
      to_compact(stored["kind"]),
      R"({"contents":{"files":[{"path":"a/b.stl","size":7},{"path":"c�.txt","size":1}],"status":"available"},)"
      R"("type":"archive"})");

  // An empty listing replaces the two earlier files instead of being merged with them, and the
  // status stays "available".
  ASSERT_TRUE(store_archive_contents(connection, "1", "pack.zip", {}));
  EXPECT_EQ(to_compact(Json::parse(*payload_of("1", "pack.zip"))["kind"]["contents"]),
            R"({"files":[],"status":"available"})");

  ASSERT_TRUE(store_archive_contents(connection, "1", "notes.zip", entries));
  EXPECT_EQ(payload_of("1", "notes.zip"), before) << "not an archive: written back unchanged";

  // Storing for a record that does not exist is an error, not a silent success.
  auto missing = store_archive_contents(connection, "1", "gone.zip", entries);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("query: ", 0), 0u) << missing.error();
}

TEST_F(StoreArchiveContents, TwoArchivesOfOneNameEachKeepTheirOwnRecord) {
  // The service may offer two archives of one object under one name; each stays its own
  // download with its own size, and both get the listing of the file on disk.
  add_downloadable(testing::entry("1", "files.zip", {{"id", 11}, {"scheme", "archive_id"}}, 100));
  // Object and file name match the record above; only the download id and the size differ.
  add_downloadable(testing::entry("1", "files.zip", {{"id", 12}, {"scheme", "archive_id"}}, 200));
  auto connection = open();
  ASSERT_TRUE(store_archive_contents(connection, "1", "files.zip", {{"a.stl", 3}}));

  // Ordinal order lines the rows up with the expected pairs below.
  auto rows = connection.prepare("SELECT payload FROM downloadables ORDER BY ordinal");
  ASSERT_TRUE(rows);
  std::vector<Json> stored;
  while (rows->step().value_or(false)) stored.push_back(Json::parse(*rows->column_text(0)));
  ASSERT_EQ(stored.size(), 2u);
  const std::pair<int, int> expected[] = {{11, 100}, {12, 200}};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i]["download"]["id"], expected[i].first);
    EXPECT_EQ(stored[i]["size"], expected[i].second);
    EXPECT_EQ(to_compact(stored[i]["kind"]["contents"]),
              R"({"files":[{"path":"a.stl","size":3}],"status":"available"})");
  }
}

TEST_F(StoreArchiveContents, UnparsablePayloadRollsBack) {
  auto connection = open();
  // Plain SQL puts in a payload that is not valid JSON, so the store fails after its transaction
  // has begun.
  ASSERT_TRUE(connection.execute(
      "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
      "VALUES ('1', 'P', 'K', 'x.zip', 0, '{broken')"));
  auto stored = store_archive_contents(connection, "1", "x.zip", {{"a", 1}});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().rfind("parse: ", 0), 0u) << stored.error();
  EXPECT_EQ(payload_of("1", "x.zip"), "{broken");
  // SQLite refuses BEGIN inside an open transaction, so success here shows that the failed store
  // closed its own.
  EXPECT_TRUE(connection.execute("BEGIN; COMMIT;")) << "no transaction left open";
}

}  // namespace
}  // namespace qb::sync
