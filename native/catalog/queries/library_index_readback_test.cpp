/*
 * Checks the rebuilt index in two halves. The fixture tests insert rows by SQL and compare the
 * assembled document as compact text, or expect none after damaging a row. The bounds tests need
 * no database: they build documents in memory, change one thing at a time and pass them to the
 * validator.
 */
#include "catalog/queries/library_index_readback.hpp"

#include <gtest/gtest.h>

#include <string>

#include "catalog/testing/library_test.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using testing::LibraryFixture;

class LibraryIndexReadback : public testing::LibraryFixtureTest {
 protected:
  // A fatal assertion in a helper leaves the helper, not the calling test, which then goes on with
  // the row missing.
  void sql(const std::string& text) { ASSERT_TRUE(fixture_->execute(text)) << text; }
  // Records a fixed total of 3 objects whatever the tests insert, which shows that the total is
  // read back and not counted.
  void meta(int version = 5) {
    sql("INSERT INTO library_meta (singleton, version, generated_at, total_objects) VALUES (1, " +
        std::to_string(version) + ", '2024-07-01T10:00:00.000Z', 3)");
  }
  // The values are spliced into the SQL between single quotes, so a payload must not contain one.
  void file(int ordinal, const std::string& object_id, const std::string& payload) {
    sql("INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, numeric_object_id, "
        "payload) "
        "VALUES (" +
        std::to_string(ordinal) + ", '" + object_id + "', 'p', 'k', 'f', 0, '" + payload + "')");
  }
  // Comparing text, not documents, also pins the order of the keys.
  std::optional<std::string> readback() {
    auto document = assemble_library_index(db());
    if (!document) return std::nullopt;
    return to_compact(*document);
  }
};

TEST_F(LibraryIndexReadback, NoIndexWrittenYetIsNone) { EXPECT_EQ(readback(), std::nullopt); }

// The metadata row alone is enough for an index: both lists are empty, yet the total stays at the
// recorded 3.
TEST_F(LibraryIndexReadback, EmptyLibraryAfterARefresh) {
  meta();
  EXPECT_EQ(
      readback(),
      R"({"downloadables":[],"generatedAt":"2024-07-01T10:00:00.000Z","objects":{},"totalObjects":3,"version":5})");
}

TEST_F(LibraryIndexReadback, FilesInOrdinalOrderObjectsAndKeysInByteOrder) {
  meta();
  // Object 9 goes in before 10, and its keys are unsorted at three levels, so insertion order
  // cannot give the expected text.
  sql(R"(INSERT INTO objects (object_id, payload) VALUES ('9', '{"z":1,"a":{"y":[{"b":2,"a":1}],"x":null}}'))");
  sql(R"(INSERT INTO objects (object_id, payload) VALUES ('10', '"plain text document"'))");
  // Ordinal 2 is inserted before ordinal 1; a.zip must still come first.
  file(2, "9", R"({"objectId":"9","fileName":"b.zip","producer":"P","pack":"K"})");
  file(1, "10", R"({"pack":"K","producer":"P","objectId":"10","fileName":"a.zip","kind":{"type":"file"}})");
  EXPECT_EQ(
      readback(),
      R"({"downloadables":[{"fileName":"a.zip","kind":{"type":"file"},"objectId":"10","pack":"K","producer":"P"},)"
      R"({"fileName":"b.zip","objectId":"9","pack":"K","producer":"P"}],"generatedAt":"2024-07-01T10:00:00.000Z",)"
      R"("objects":{"10":"plain text document","9":{"a":{"x":null,"y":[{"a":1,"b":2}]},"z":1}},)"
      R"("totalObjects":3,"version":5})");
}

// One damaged row is enough to lose the whole document. The blob cases hold readable bytes and are
// refused for their column type alone.
TEST_F(LibraryIndexReadback, DamagedRowsReadAsNone) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"object payload is not JSON", "INSERT INTO objects (object_id, payload) VALUES ('1', '{\"a\":')"},
      {"text after the document", "INSERT INTO objects (object_id, payload) VALUES ('1', '{} x')"},
      {"file payload is not JSON",
       "INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, "
       "numeric_object_id, payload) VALUES (1, '1', 'p', 'k', 'f', 1, 'nope')"},
      {"object id stored as a blob", "INSERT INTO objects (object_id, payload) VALUES (X'31', '{}')"},
      {"generation time stored as a blob", "UPDATE library_meta SET generated_at = X'41'"},
      {"version stored as text", "UPDATE library_meta SET version = 'five'"},
  };
  for (const auto& [name, statement] : cases) {
    SCOPED_TRACE(name);
    // Clears the damage of the previous case, so the cases do not depend on their order.
    sql("DELETE FROM library_meta; DELETE FROM objects; DELETE FROM downloadables");
    meta();
    // The index must read back before the damage, otherwise none afterwards would prove nothing.
    ASSERT_TRUE(readback());
    sql(statement);
    EXPECT_EQ(readback(), std::nullopt);
  }
}

// Builds a document that is valid apart from the given entry, so the validator's answer depends on
// that entry. `Json::array` is spelled out because a bare brace list can be taken for an object.
Json index_with_file(Json entry) {
  return {{"version", 5},
          {"generatedAt", "t"},
          {"totalObjects", 1},
          {"objects", Json::object()},
          {"downloadables", Json::array({std::move(entry)})}};
}

// Takes the entry by value, so the shared `good` stays unchanged between cases.
Json with(Json entry, const char* key, Json value) {
  entry[key] = std::move(value);
  return entry;
}

TEST(LibraryIndexBounds, FileDocumentChecks) {
  const Json good = {{"objectId", "1"}, {"producer", "P"}, {"pack", "K"}, {"fileName", "f.zip"}};
  // Far longer than the 512 bytes allowed for an id, to show that the other names have no such
  // limit.
  const std::string long_name(4096, 'n');
  struct Case {
    const char* name;
    Json entry;
    bool valid;
  };
  std::vector<Case> cases = {
      {"complete", good, true},
      {"not an object", Json::array({"1", "P"}), false},
      {"object id of 512 bytes", with(good, "objectId", std::string(512, '1')), true},
      {"object id of 513 bytes", with(good, "objectId", std::string(513, '1')), false},
      {"long producer", with(good, "producer", long_name), true},
      {"long pack", with(good, "pack", long_name), true},
      {"long file name", with(good, "fileName", long_name), true},
      {"producer is a number", with(good, "producer", 3), false},
      {"file name is null", with(good, "fileName", nullptr), false},
  };
  // Adds a case for each required member being absent, named after that member.
  for (const char* key : {"objectId", "producer", "pack", "fileName"}) {
    Json missing = good;
    missing.erase(key);
    cases.push_back({key, missing, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes through the whole validator, so this also covers its handing the list on to the entry
    // check.
    EXPECT_EQ(validate_library_index(index_with_file(c.entry)), c.valid);
  }
  // The first bad entry fails the whole document, wherever it stands.
  Json index = index_with_file(good);
  // The bad entry stands between two good ones, so checking just the first or the last would miss
  // it.
  index["downloadables"].push_back(Json::object());
  index["downloadables"].push_back(good);
  EXPECT_FALSE(validate_library_index(index));
}

TEST(LibraryIndexBounds, VersionAndCounts) {
  Json index = index_with_file({{"objectId", "1"}, {"producer", "P"}, {"pack", "K"}, {"fileName", "f"}});
  EXPECT_TRUE(validate_library_index(index));
  // 5.0 equals 5 by value but is not stored as an integer, so it is refused like the text "5".
  for (const Json& version : {Json(4), Json(5.0), Json("5"), Json(nullptr)}) {
    SCOPED_TRACE(version.dump());
    Json changed = index;
    changed["version"] = version;
    EXPECT_FALSE(validate_library_index(changed));
  }
  // `generatedAt` and `totalObjects` are not in this list because the validator accepts a document
  // without them.
  for (const char* key : {"version", "downloadables", "objects"}) {
    Json missing = index;
    missing.erase(key);
    EXPECT_FALSE(validate_library_index(missing)) << key;
  }
  EXPECT_FALSE(validate_library_index(Json::array()));

  Json objects = Json::object();
  // Null payloads are enough, since the validator counts the objects without looking into them.
  for (std::size_t i = 0; i < kMaxIndexObjects; ++i) objects[std::to_string(i)] = nullptr;
  index["objects"] = objects;
  EXPECT_TRUE(validate_library_index(index));
  // One more key makes 200,001, the first count over the bound.
  index["objects"]["extra"] = nullptr;
  EXPECT_FALSE(validate_library_index(index));

  // Empties the objects again, so their excess cannot be what fails the next check.
  index["objects"] = Json::object();
  index["downloadables"] = Json(std::vector<Json>(kMaxIndexDownloadables + 1));
  EXPECT_FALSE(validate_library_index(index));
}

}  // namespace
}  // namespace qb::catalog
