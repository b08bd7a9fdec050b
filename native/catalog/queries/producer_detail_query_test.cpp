/*
 * Runs the producer query against a fixture library and checks ordering, filtering, disk state,
 * payload decoding and the final JSON text. Tests read the objects the fixture starts with or add
 * more first, then call detail(), which hands the fixture's connection to the query. Two tests
 * loop over extra SQL rows inside a savepoint, take the expected files from a plain SQL query over
 * the same tables, and undo the rows before the next round. A failed query yields a Result that
 * tests false and holds its message in error(), so the Result is asserted before it is read.
 */
#include "catalog/queries/producer_detail_query.hpp"

#include <gtest/gtest.h>

#include "core/contract.hpp"

#include "catalog/testing/library_test.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using testing::FixtureFile;
using testing::FixtureObject;
using testing::FixtureTag;
using testing::LibraryFixture;

// Keeps order and repeats, so comparing the ids checks the sorting and also shows an object that
// was split into two entries.
std::vector<std::string> ids_of(const std::vector<ProducerDetailObject>& objects) {
  std::vector<std::string> ids;
  ids.reserve(objects.size());
  for (const auto& object : objects) ids.push_back(object.object_id);
  return ids;
}

class ProducerDetailQuery : public testing::TestLibraryTest {
 protected:
  // The defaults ask for the visible objects with no restriction. An absent candidate list and an
  // empty one differ: the first lets every object through, the second matches nothing.
  Result<std::vector<ProducerDetailObject>> detail(
      std::string_view producer, bool show_hidden = false,
      const std::optional<std::vector<std::int64_t>>& candidates = {}, SyncFilter sync = SyncFilter::all) {
    return query_producer_detail(db(), producer, show_hidden, candidates, sync);
  }
};

TEST_F(ProducerDetailQuery, ListsObjectsByNameWithFilesTagsAndDiskState) {
  auto objects = detail("Alpha");
  ASSERT_TRUE(objects) << objects.error();
  // Name order without case; the hidden object is left out.
  ASSERT_EQ(ids_of(*objects), (std::vector<std::string>{"2", "1"}));
  // Object 1 sits at index 1 because object 2 sorts before it by name.
  const auto& dragon = (*objects)[1];
  EXPECT_EQ(dragon.name, "Red Dragon");
  EXPECT_EQ(dragon.pack, "Dragons");
  EXPECT_EQ(dragon.thumbnail_url, "https://img/1.jpg");
  // The total adds up both files: a.zip has 100, so the other one accounts for 50.
  EXPECT_EQ(dragon.total_size, 150);
  EXPECT_EQ(dragon.file_count, 2);
  EXPECT_EQ(dragon.synced_count, 1);
  EXPECT_FALSE(dragon.hidden);
  EXPECT_EQ(dragon.tags, (std::vector<std::string>{"dragons", "red"}));
  ASSERT_EQ(dragon.files.size(), 2u);
  const auto& synced = dragon.files[0];
  EXPECT_EQ(synced.file_name, "a.zip");
  EXPECT_EQ(synced.size, 100);
  EXPECT_EQ(synced.updated_at, "2024-01-05T00:00:00Z");
  // Kind and download are compared as JSON text, so spacing and key order count as well as the
  // values.
  EXPECT_EQ(synced.kind.text, R"({"type":"file"})");
  EXPECT_EQ(synced.download.text, R"({"id":1,"scheme":"file_id"})");
  EXPECT_TRUE(synced.synced);
  // The path runs from the library's directory through producer and pack to the file name. A file
  // that is not on disk has no path at all rather than an empty one, as the second file shows.
  EXPECT_EQ(synced.local_path, (dir_.path() / "Alpha" / "Dragons" / "a.zip").string());
  EXPECT_EQ(synced.object_id, "1");
  EXPECT_EQ(synced.numeric_object_id, 1);
  EXPECT_EQ(synced.producer, "Alpha");
  EXPECT_EQ(synced.pack, "Dragons");
  EXPECT_FALSE(dragon.files[1].synced);
  EXPECT_EQ(dragon.files[1].local_path, std::nullopt);
}

TEST_F(ProducerDetailQuery, HiddenObjectsCandidatesAndProducerName) {
  auto with_hidden = detail("Alpha", true);
  ASSERT_TRUE(with_hidden) << with_hidden.error();
  // Object 3 appears only now, and its place at the end comes from its name, not from being
  // hidden.
  EXPECT_EQ(ids_of(*with_hidden), (std::vector<std::string>{"2", "1", "3"}));
  EXPECT_TRUE(with_hidden->back().hidden);

  // Candidates narrow the producer's own objects and add none: 2 drops out because it is not in
  // the list, and 10 stays out because it is not among Alpha's objects even when hidden ones are
  // shown.
  auto narrowed = detail("Alpha", false, std::vector<std::int64_t>{1, 10});
  ASSERT_TRUE(narrowed) << narrowed.error();
  EXPECT_EQ(ids_of(*narrowed), (std::vector<std::string>{"1"}));

  // Hidden objects are allowed here, so only the empty candidate list can be what empties the
  // answer.
  auto nothing = detail("Alpha", true, std::vector<std::int64_t>{});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->empty());

  // Producer names compare exactly.
  auto other_case = detail("alpha");
  ASSERT_TRUE(other_case) << other_case.error();
  EXPECT_TRUE(other_case->empty());

  // The producer's own hidden flag plays no part here, only each object's.
  auto hidden_producer = detail("Gamma");
  ASSERT_TRUE(hidden_producer) << hidden_producer.error();
  EXPECT_EQ(ids_of(*hidden_producer), (std::vector<std::string>{"20"}));
}

TEST_F(ProducerDetailQuery, SyncFilterKeepsOrDropsWholeObjects) {
  ASSERT_TRUE(fixture_->add(
      {50,
       "Sigma",
       "Partly",
       "P",
       {},
       {},
       "",
       {},
       {{"x1.zip", 1, {}, true, {}}, {"x2.zip", 2, {}, false, {}}, {"x3.zip", 3, {}, false, {}}}}));
  // Object 51 has its single file on disk (1 of 1), while object 50 has 1 of 3. Together they
  // separate a complete object from one that is merely started.
  ASSERT_TRUE(fixture_->add({51, "Sigma", "Complete", "C", {}, {}, "", {}, {{"y.zip", 1, {}, true, {}}}}));
  struct Case {
    SyncFilter filter;
    std::vector<std::string> ids;
  };
  // Synced demands every file, so 1 of 3 is not enough, and unsynced keeps anything short of
  // complete. Under the all filter 51 comes first because "Complete" sorts before "Partly",
  // although it was added later.
  for (const auto& c : std::vector<Case>{
           {SyncFilter::all, {"51", "50"}}, {SyncFilter::synced, {"51"}}, {SyncFilter::unsynced, {"50"}}}) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    auto objects = detail("Sigma", false, std::nullopt, c.filter);
    ASSERT_TRUE(objects) << objects.error();
    EXPECT_EQ(ids_of(*objects), c.ids);
  }
  // An object that stays keeps every file, the synced one included.
  auto unsynced = detail("Sigma", false, std::nullopt, SyncFilter::unsynced);
  ASSERT_TRUE(unsynced);
  EXPECT_EQ(unsynced->front().files.size(), 3u);
  // The filter judges the object by its counts and leaves them as they were, so the panel can
  // still show 1 of 3.
  EXPECT_EQ(unsynced->front().synced_count, 1);
}

// Sorting by name and file name alone would give a.zip of 60, b.zip of 61, then c.zip of 60, which
// reads as three objects. The object id has to come between the two sort keys.
TEST_F(ProducerDetailQuery, ObjectsWithEqualNamesStayApart) {
  // Names equal without case used to interleave their files and split objects in two.
  ASSERT_TRUE(fixture_->add({60,
                             "Twin",
                             "Statue",
                             "P",
                             {},
                             {},
                             "",
                             {{"a", "a"}},
                             {{"a.zip", 1, {}, false, {}}, {"c.zip", 1, {}, false, {}}}}));
  ASSERT_TRUE(
      fixture_->add({61, "Twin", "statue", "P", {}, {}, "", {{"b", "b"}}, {{"b.zip", 1, {}, false, {}}}}));
  auto objects = detail("Twin");
  ASSERT_TRUE(objects) << objects.error();
  // "Statue" and "statue" tie without case, so the lower object id goes first.
  ASSERT_EQ(ids_of(*objects), (std::vector<std::string>{"60", "61"}));
  EXPECT_EQ((*objects)[0].file_count, 2);
  EXPECT_EQ((*objects)[0].tags, (std::vector<std::string>{"a"}));
  EXPECT_EQ((*objects)[1].tags, (std::vector<std::string>{"b"}));
}

// An object's tags are listed by display name, ASCII case ignored, whatever order their normalised
// keys would give; an object without tags has none, also when its neighbours have some.
TEST_F(ProducerDetailQuery, TagsComeInDisplayNameOrderWithoutCase) {
  ASSERT_TRUE(
      fixture_->add({70,
                     "Tagged",
                     "First",
                     "P",
                     {},
                     {},
                     "",
                     {{"a", "zulu"}, {"b", "\u00c4rger"}, {"c", "Mike"}, {"d", "alpha"}, {"e", "Bravo"}},
                     {{"a.zip", 1, {}, false, {}}}}));
  // This object has no tags and sits between two that do, so tags carried over from a neighbour
  // would show up here.
  ASSERT_TRUE(fixture_->add({71, "Tagged", "Second", "P", {}, {}, "", {}, {{"b.zip", 1, {}, false, {}}}}));
  ASSERT_TRUE(fixture_->add(
      {72, "Tagged", "Third", "P", {}, {}, "", {{"x", "b"}, {"y", "A"}}, {{"c.zip", 1, {}, false, {}}}}));
  auto objects = detail("Tagged");
  ASSERT_TRUE(objects) << objects.error();
  ASSERT_EQ(ids_of(*objects), (std::vector<std::string>{"70", "71", "72"}));
  EXPECT_EQ((*objects)[0].tags, (std::vector<std::string>{"alpha", "Bravo", "Mike", "zulu", "\u00c4rger"}));
  EXPECT_TRUE((*objects)[1].tags.empty());
  EXPECT_EQ((*objects)[2].tags, (std::vector<std::string>{"A", "b"}));

  // Names equal without case keep the order of their keys, for a few tags and for many.
  std::vector<FixtureTag> many;
  std::vector<std::string> many_in_order;
  // The keys run from m10 to m27, all with two digits, so their text order equals the order of the
  // loop. The names alternate between "Same" and "same" and tie without case, which leaves the key
  // alone to decide.
  for (int i = 0; i < 18; ++i) {
    many.push_back({"m" + std::to_string(10 + i), i % 2 == 0 ? "Same" : "same"});
    many_in_order.push_back(many.back().display_name);
  }
  // Its key sorts first but its name sorts last, so it must move behind the 18 tied tags while
  // those keep their order. An unstable sort may keep ties in place on a short list and still
  // disturb them on one this long.
  many.push_back({"a", "zzz"});
  many_in_order.push_back("zzz");
  ASSERT_TRUE(fixture_->add({73,
                             "Ties",
                             "A",
                             "P",
                             {},
                             {},
                             "",
                             {{"k1", "red"}, {"k2", "Blue"}, {"k3", "Red"}, {"k4", "blue"}, {"k5", "RED"}},
                             {{"a.zip", 1, {}, false, {}}}}));
  ASSERT_TRUE(fixture_->add({74, "Ties", "B", "P", {}, {}, "", many, {{"b.zip", 1, {}, false, {}}}}));
  auto ties = detail("Ties");
  ASSERT_TRUE(ties) << ties.error();
  ASSERT_EQ(ties->size(), 2u);
  // The blue names come first in key order k2, k4, then the red ones in key order k1, k3, k5.
  EXPECT_EQ((*ties)[0].tags, (std::vector<std::string>{"Blue", "blue", "red", "Red", "RED"}));
  EXPECT_EQ((*ties)[1].tags, many_in_order);
}

TEST_F(ProducerDetailQuery, FilesComeInTheOrderOfNameObjectIdAndFileName) {
  // Names and file names equal without case, an object's files written apart from each other,
  // and files whose numeric id points at another object: the answer lists files exactly as
  // ordering the rows by name and file name without case, and by object id, would, an object
  // starting wherever the object id changes.
  const auto file = [](const char* name) { return FixtureFile{name, 1, {}, false, {}}; };
  ASSERT_TRUE(fixture_->add({101, "Order", "b", "p", {}, {}, "", {}, {file("x.zip"), file("B.zip")}}));
  // "B" and "b" tie without case, so object 100 precedes 101 although it was added after it. Its
  // files are also written in reverse name order.
  ASSERT_TRUE(fixture_->add({100, "Order", "B", "p", {}, {}, "", {}, {file("b.zip"), file("A.zip")}}));
  ASSERT_TRUE(fixture_->add({102,
                             "Order",
                             "a",
                             "p",
                             {},
                             {},
                             "",
                             {},
                             {file("Z.zip"), file("a.zip"), file("b.ZIP"), file("B.zip")}}));
  ASSERT_TRUE(fixture_->add({103, "Order", "c", "p", {}, {}, "", {}, {file("c.zip")}}));
  // The rows in extra_rows give object_id, producer, pack, file_name, numeric_object_id and
  // payload, in that order.
  struct Case {
    const char* name;
    const char* extra_rows;
  };
  // The sort name comes from the object that the numeric id points at, while the entry is
  // identified by the text id. In the first case the added '101' rows sort under "c" right after
  // object 101's own files, so they join it and the ids are 102, 100, 101, 103. In the second case
  // y.zip of '102' also sorts under "c", apart from that object's other files, and the ids are
  // 102, 100, 101, 102, 103.
  const Case cases[] = {
      // Each object's files in one run, but the run of object "c" with the id of object "b"
      // comes right after that object's own.
      {"runs in order",
       "('101', 'Order', 'p', 'd.zip', 103, '{}'), ('101', 'Order', 'p', 'a.zip', 103, '{}')"},
      // Two runs of one object (and of one object id): only sorting all rows together will do.
      {"an object in two runs",
       "('100', 'Order', 'p', 'a.zip', 100, '{}'), ('102', 'Order', 'p', 'y.zip', 103, '{}'),"
       " ('101', 'Order', 'p', 'C.zip', 101, '{}')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The savepoint keeps one case's rows from leaking into the next, since all cases share the
    // same five-name library of objects.
    ASSERT_TRUE(fixture_->execute("SAVEPOINT extra"));
    ASSERT_TRUE(
        fixture_->execute(std::string("INSERT INTO downloadables (object_id, producer, pack, file_name, "
                                      "numeric_object_id, payload) VALUES ") +
                          c.extra_rows));

    // SQLite's own ordering serves as the reference. The inner join takes each name through the
    // numeric id, and file names equal without case, such as b.ZIP and B.zip, must come out in the
    // order this statement returns them.
    auto expected = fixture_->connection().prepare(
        "SELECT d.object_id, d.file_name FROM downloadables d\n"
        "JOIN producer_objects po ON po.numeric_id = d.numeric_object_id WHERE d.producer = 'Order'\n"
        "ORDER BY po.object_name COLLATE NOCASE, d.object_id, d.file_name COLLATE NOCASE");
    ASSERT_TRUE(expected) << expected.error();
    std::vector<std::pair<std::string, std::string>> expected_files;
    std::vector<std::string> expected_ids;
    while (*expected->step()) {
      expected_files.emplace_back(*expected->column_text(0), *expected->column_text(1));
      // A new entry starts only when the id differs from the previous row's. Neighbouring runs
      // with one id therefore merge, while separated runs list the id twice.
      if (expected_ids.empty() || expected_ids.back() != expected_files.back().first)
        expected_ids.push_back(expected_files.back().first);
    }

    auto objects = detail("Order");
    ASSERT_TRUE(objects) << objects.error();
    std::vector<std::pair<std::string, std::string>> files;
    std::int64_t counted = 0;
    for (const auto& object : *objects) {
      for (const auto& f : object.files) files.emplace_back(f.object_id, f.file_name);
      EXPECT_EQ(object.file_count, static_cast<std::int64_t>(object.files.size()));
      counted += object.file_count;
    }
    EXPECT_EQ(files, expected_files);
    EXPECT_EQ(ids_of(*objects), expected_ids);
    // The counts must add up to the number of rows, so no file is lost or counted under two
    // entries.
    EXPECT_EQ(counted, static_cast<std::int64_t>(expected_files.size()));
    ASSERT_GE(objects->size(), 2u);
    EXPECT_EQ((*objects)[0].name, "a");
    // Object 102 keeps exactly its own four files in both cases. The extra y.zip of the second
    // case belongs to a later entry.
    EXPECT_EQ((*objects)[0].file_count, 4);
    // Rolling back to a savepoint undoes its changes but leaves it open, so the release is needed
    // to close it before the next round opens one with the same name.
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO extra"));
    ASSERT_TRUE(fixture_->execute("RELEASE extra"));
  }
}

// A file is on disk when a synced row has its object id and its name, both texts equal byte for
// byte, whatever producer the row names: the answer agrees with joining the rows in SQL.
TEST_F(ProducerDetailQuery, SyncedFilesMatchByObjectIdAndExactName) {
  const auto file = [](const char* name) { return FixtureFile{name, 1, {}, false, {}}; };
  ASSERT_TRUE(
      fixture_->add({120, "Disk", "n", "p", {}, {}, "", {}, {file("a.zip"), file("b.zip"), file("c.zip")}}));
  // This object also has an a.zip, so a match on file name alone would mark the wrong object's
  // file. Its name "m" puts it ahead of 120 in the answer.
  ASSERT_TRUE(fixture_->add({121, "Disk", "m", "p", {}, {}, "", {}, {file("a.zip")}}));
  struct Case {
    const char* name;
    const char* synced_rows;  // (object_id, producer, file_name, path)
    const char* error;        // of the whole answer, when a matching path is no text
  };
  // Near misses must not match: "A.zip" differs in case, "b.zip " has a trailing space, and in
  // SQLite a blob never equals a text even with the same bytes. The rows of the many-row case are
  // unsorted and include z.zip and 0.zip, which belong to no file. A blob path matters only once
  // its row matches a file; on x.zip it goes unnoticed, on b.zip it is an error.
  const Case cases[] = {
      {"exact names", "('120', 'Disk', 'a.zip', '/d/a'), ('121', 'Disk', 'a.zip', '/d/121a')", nullptr},
      {"a name in another case", "('120', 'Disk', 'A.zip', '/d/A'), ('120', 'Disk', 'b.zip ', '/d/b')",
       nullptr},
      {"a name or id stored as bytes",
       "('120', 'Disk', CAST('a.zip' AS BLOB), '/d/a'), (CAST('120' AS BLOB), 'Disk', 'b.zip', '/d/b')",
       nullptr},
      {"another producer's row", "('120', 'Elsewhere', 'c.zip', '/e/c')", nullptr},
      {"many rows of one object",
       "('120', 'Disk', 'c.zip', '/d/c'), ('120', 'Disk', 'z.zip', '/d/z'), ('120', 'Disk', '0.zip', '/d/0'),"
       " ('120', 'Disk', 'b.zip', '/d/b'), ('120', 'Disk', 'a.zip', '/d/a')",
       nullptr},
      {"a path that is no text, on a row of no file",
       "('120', 'Disk', 'x.zip', X'2F64'), ('120', 'Disk', 'b.zip', '/d/b')", nullptr},
      {"a path that is no text", "('120', 'Disk', 'b.zip', X'2F64')",
       "column 5 (synced_path) holds blob, expected text or null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixture_->execute("SAVEPOINT extra"));
    ASSERT_TRUE(fixture_->execute(
        std::string("INSERT INTO synced_files (object_id, producer, file_name, path) VALUES ") +
        c.synced_rows));
    auto objects = detail("Disk");
    // One unreadable path fails the whole query; the other files are not returned without it.
    if (c.error != nullptr) {
      ASSERT_FALSE(objects);
      EXPECT_EQ(objects.error(), c.error);
    } else {
      ASSERT_TRUE(objects) << objects.error();
      // The descending id stands in for name order here, because 121 is named "m" and 120 is named
      // "n". The left join keeps files without a synced row, with a null path.
      auto expected = fixture_->connection().prepare(
          "SELECT d.object_id, d.file_name, sf.path FROM downloadables d\n"
          "LEFT JOIN synced_files sf ON sf.object_id = d.object_id AND sf.file_name = d.file_name\n"
          "WHERE d.producer = 'Disk' ORDER BY d.object_id DESC, d.file_name");
      ASSERT_TRUE(expected) << expected.error();
      std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> expected_files;
      while (*expected->step()) {
        expected_files.emplace_back(*expected->column_text(0), *expected->column_text(1),
                                    expected->column_is_null(2) ? std::nullopt : expected->column_text(2));
      }
      std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> files;
      for (const auto& object : *objects) {
        std::int64_t synced = 0;
        for (const auto& f : object.files) {
          files.emplace_back(f.object_id, f.file_name, f.local_path);
          // The flag and the path must agree for each file, and the object's synced count must
          // equal the number of flags set.
          EXPECT_EQ(f.synced, f.local_path.has_value());
          synced += f.synced ? 1 : 0;
        }
        EXPECT_EQ(object.synced_count, synced);
      }
      EXPECT_EQ(files, expected_files);
    }
    ASSERT_TRUE(fixture_->execute("ROLLBACK TO extra"));
    ASSERT_TRUE(fixture_->execute("RELEASE extra"));
  }
}

// Object 112 has the higher id and is added last, but its name "a" puts it first in the answer.
// The error must therefore follow the answer's order, not the order in which the rows were stored.
TEST_F(ProducerDetailQuery, OfTwoCorruptPayloadsTheFirstInTheAnswerIsNamed) {
  ASSERT_TRUE(fixture_->add({111, "Corrupt", "b", "p", {}, {}, "", {}, {{"1.zip", 1, {}, false, {}}}}));
  ASSERT_TRUE(fixture_->add({112, "Corrupt", "a", "p", {}, {}, "", {}, {{"2.zip", 1, {}, false, {}}}}));
  ASSERT_TRUE(fixture_->execute("UPDATE downloadables SET payload = '{' WHERE producer = 'Corrupt'"));
  auto objects = detail("Corrupt");
  ASSERT_FALSE(objects);
  // Only the prefix is fixed, because what follows it is the detail of the parse failure.
  EXPECT_TRUE(objects.error().starts_with("corrupt downloadable payload for 112: ")) << objects.error();
}

TEST_F(ProducerDetailQuery, PayloadFieldsOfOtherTypesTakeDefaults) {
  struct Case {
    const char* why;
    const char* payload;
    std::optional<std::int64_t> size;
    std::optional<std::string> updated_at;
    std::int64_t numeric_object_id;
    Json kind;
  };
  // A field of the wrong type counts as missing and does not fail the query: size and date become
  // empty, the numeric id becomes 0 and the kind takes its default. 1e3 is a whole number but is
  // still refused for how it is written, and 9223372036854775808 is one more than a signed 64-bit
  // integer can hold.
  const std::vector<Case> cases = {
      // A size written with a fraction is not a byte count.
      {"fractional size", R"({"size":10.0,"numericObjectId":70})", std::nullopt, std::nullopt, 70, Json()},
      {"exponent size", R"({"size":1e3,"numericObjectId":70})", std::nullopt, std::nullopt, 70, Json()},
      // Beyond the signed 64-bit range.
      {"huge size", R"({"size":9223372036854775808,"numericObjectId":70})", std::nullopt, std::nullopt, 70,
       Json()},
      {"string fields", R"({"size":"5","updatedAt":5,"numericObjectId":"70"})", std::nullopt, std::nullopt, 0,
       Json()},
      // Stored documents are re-printed with keys in byte order.
      {"kind kept whole", R"({"kind":{"type":"archive","contents":{"z":1,"a":[]}},"numericObjectId":70})",
       std::nullopt, std::nullopt, 70, Json::parse(R"({"contents":{"a":[],"z":1},"type":"archive"})")},
      {"not an object", R"([1,2])", std::nullopt, std::nullopt, 0, Json()},
  };
  // The object id rises with each case while the payloads keep saying 70, so from the second case
  // on the expected 70 can only be the payload's number, not the object's id.
  std::int64_t id = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A producer name for each case keeps every answer to one object, so nothing has to be undone
    // between rounds.
    const std::string producer = std::string("P-") + c.why;
    // The size 1 given beside the payload does not reach the answer: a payload supplied here is
    // what the file's fields are read from.
    ASSERT_TRUE(fixture_->add({id, producer, "n", "p", {}, {}, "", {}, {{"f", 1, {}, false, c.payload}}}));
    auto objects = detail(producer);
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ(objects->size(), 1u);
    const auto& object = objects->front();
    const auto& file = object.files.front();
    EXPECT_EQ(file.size, c.size);
    // A file without a usable size adds nothing to the total, so the object still reports 0 and
    // not an empty value.
    EXPECT_EQ(object.total_size, 0);
    EXPECT_EQ(file.updated_at, c.updated_at);
    EXPECT_EQ(file.numeric_object_id, c.numeric_object_id);
    EXPECT_EQ(file.kind, raw_json_of(c.kind));
    EXPECT_EQ(file.download, RawJson{});
    ++id;
  }
}

TEST_F(ProducerDetailQuery, APayloadThatIsNotJsonFailsTheWholeAnswer) {
  // Alpha also has intact objects, and the query must not return those while leaving the broken
  // one out.
  ASSERT_TRUE(fixture_->add({80, "Alpha", "Broken", "B", {}, {}, "", {}, {{"z.zip", 1, {}, false, {}}}}));
  ASSERT_TRUE(fixture_->execute("UPDATE downloadables SET payload = '{not json' WHERE file_name = 'z.zip'"));
  auto objects = detail("Alpha");
  ASSERT_FALSE(objects);
  EXPECT_TRUE(objects.error().starts_with("corrupt downloadable payload for 80: ")) << objects.error();
}

TEST_F(ProducerDetailQuery, SizesThatWouldOverflowSaturate) {
  ASSERT_TRUE(fixture_->add(
      {90, "Big", "b", "p", {}, {}, "", {}, {{"1", 1, {}, false, {}}, {"2", 1, {}, false, {}}}}));
  // Both files get the largest signed 64-bit value, so adding the second to the first would
  // overflow. The total has to stop at that limit instead of wrapping to a negative number.
  ASSERT_TRUE(
      fixture_->execute("UPDATE downloadables SET payload = json_set(payload, '$.size', 9223372036854775807) "
                        "WHERE producer = 'Big'"));
  auto objects = detail("Big");
  ASSERT_TRUE(objects) << objects.error();
  EXPECT_EQ(objects->front().total_size, INT64_MAX);
}

// The page receives the answer as this very text: stored documents in the stored form pass
// through byte for byte, others come out re-printed with their keys in byte order, and texts are
// escaped the way the rest of the answer is.
TEST_F(ProducerDetailQuery, TheWrittenAnswerIsPinnedByteForByte) {
  const std::string listing =
      "{\"download\":{\"id\":7,\"scheme\":\"file_id\"},\"kind\":{\"contents\":{\"files\":"
      "[{\"path\":\"a\\\"b/\u00e9\\\\.stl\",\"size\":5}],\"type\":\"available\"},"
      "\"type\":\"archive\"},\"numericObjectId\":120,\"size\":42,"
      "\"updatedAt\":\"2024-02-03T04:05:06Z\"}";
  const std::string reprinted =
      "{ \"size\": 7, \"kind\": {\"type\":\"file\",\"b\":[1, 2],\"a\":\"x\\u00e9\\n\"},"
      " \"updatedAt\": \"t\\u00e9\", \"numericObjectId\": 120 }";
  // Kind, download and date are absent and come out as null. The negative size is kept and
  // counted, so the object's total is 42 + 7 - 3 = 46.
  const std::string bare = R"({"numericObjectId":120,"size":-3})";
  ASSERT_TRUE(fixture_->add({120,
                             "Pin",
                             "Pinned \"One\"",
                             "Pack\\1",
                             {},
                             {},
                             "",
                             {{"b", "Tag B"}, {"a", "a\tb"}},
                             {{"b.zip", {}, {}, true, listing},
                              {"a.zip", {}, {}, false, reprinted},
                              {"C.zip", {}, {}, false, bare}}}));
  // No payload is given here, so the expected kind and download are the ones the fixture writes,
  // with the object's id 121 in the download. "Another" sorts before "Pinned", so this object
  // opens the answer.
  ASSERT_TRUE(fixture_->add(
      {121, "Pin", "Another", "P", "https://img/121.jpg", {}, "", {}, {{"f", 9, "u", false, {}}}}));
  auto objects = detail("Pin");
  ASSERT_TRUE(objects) << objects.error();
  const std::string path = (dir_.path() / "Pin" / "Pack\\1" / "b.zip").string();
  const std::string e_acute = "\u00e9";
  // Every key, its position and each null is part of the expected text, so a new, renamed or moved
  // field in the answer means changing this literal too. The path goes through quote() because the
  // temporary directory varies and the backslash in the pack name needs escaping.
  const std::string expected =
      R"([{"objectId":"121","name":"Another","pack":"P","thumbnailUrl":"https://img/121.jpg",)"
      R"("totalSize":9,"fileCount":1,"syncedCount":0,"hidden":false,"tags":[],"files":[)"
      R"({"fileName":"f","size":9,"updatedAt":"u","kind":{"type":"file"},)"
      R"("download":{"id":121,"scheme":"file_id"},"synced":false,"localPath":null,)"
      R"("objectId":"121","numericObjectId":121,"producer":"Pin","pack":"P"}]},)"
      R"({"objectId":"120","name":"Pinned \"One\"","pack":"Pack\\1","thumbnailUrl":null,)"
      R"("totalSize":46,"fileCount":3,"syncedCount":1,"hidden":false,"tags":["a\tb","Tag B"],"files":[)"
      R"({"fileName":"a.zip","size":7,"updatedAt":"t)" +
      e_acute +
      R"(",)"
      R"("kind":{"a":"x)" +
      e_acute +
      R"(\n","b":[1,2],"type":"file"},"download":null,"synced":false,)"
      R"("localPath":null,"objectId":"120","numericObjectId":120,"producer":"Pin","pack":"Pack\\1"},)"
      R"({"fileName":"b.zip","size":42,"updatedAt":"2024-02-03T04:05:06Z",)"
      R"("kind":{"contents":{"files":[{"path":"a\"b/)" +
      e_acute +
      R"(\\.stl","size":5}],"type":"available"},)"
      R"("type":"archive"},"download":{"id":7,"scheme":"file_id"},"synced":true,)"
      R"("localPath":)" +
      quote(path) +
      R"(,"objectId":"120","numericObjectId":120,"producer":"Pin",)"
      R"("pack":"Pack\\1"},)"
      R"({"fileName":"C.zip","size":-3,"updatedAt":null,"kind":null,"download":null,"synced":false,)"
      R"("localPath":null,"objectId":"120","numericObjectId":120,"producer":"Pin","pack":"Pack\\1"}]}])";
  EXPECT_EQ(write_result(*objects), expected);
}

}  // namespace
}  // namespace qb::catalog
