/*
 * Pins the JSON text at both ends of the contract: which inputs read as a `SyncFilter` and with
 * what message the others fail, and the exact text written for result structs. The messages and
 * key order are compared literally, so a change to either breaks these tests.
 */
#include "catalog/queries/library_contract.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testing/json_values.hpp"

namespace qb::catalog {
namespace {

using qb::testing::json_of;

// A name may come as a plain string or as the one key of an object whose value is null.
TEST(EnumerationReaders, AcceptAStringOrASingleKeyObjectWithNull) {
  struct Case {
    const char* json;
    std::optional<SyncFilter> value;
    // Compared just for cases without a value; the accepted ones leave it empty.
    const char* message;
  };
  const Case cases[] = {
      {R"("synced")", SyncFilter::synced, ""},
      {R"({"unsynced":null})", SyncFilter::unsynced, ""},
      // case matters
      {R"("Synced")", std::nullopt, "unknown variant `Synced`, expected one of `all`, `synced`, `unsynced`"},
      {R"({"synced":true})", std::nullopt, "invalid type: boolean `true`, expected unit"},
      {R"({"all":null,"synced":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {"{}", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"Synced":null})", std::nullopt,
       "unknown variant `Synced`, expected one of `all`, `synced`, `unsynced`"},
      {"1", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure, since the cases share the same assertions.
    SCOPED_TRACE(c.json);
    auto read = read_value<SyncFilter>(json_of(c.json));
    if (c.value) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.value);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.message);
    }
  }
}

TEST(ResultWriters, WriteKeysInDeclaredOrderAndNullsForMissingValues) {
  ProducerDetailFile file;
  file.file_name = "a.zip";
  // The input has "type" before "contents", but the parsed document keeps its keys sorted, so
  // "contents" is written first. The struct's own keys keep the tuple's order instead.
  file.kind = raw_json_of(*parse_json(R"({"type":"archive","contents":{"type":"unavailable"}})"));
  file.object_id = "12";
  file.numeric_object_id = 12;
  file.producer = "P";
  file.pack = "K";
  EXPECT_EQ(write_result(file),
            R"({"fileName":"a.zip","size":null,"updatedAt":null,)"
            R"("kind":{"contents":{"type":"unavailable"},"type":"archive"},"download":null,"synced":false,)"
            R"("localPath":null,"objectId":"12","numericObjectId":12,"producer":"P","pack":"K"})");

  LibraryStats stats;
  // A negative number shows that the total is written signed and unchanged.
  stats.total_size = -1;
  EXPECT_EQ(
      write_result(stats),
      R"({"totalObjects":0,"totalFiles":0,"totalSize":-1,"producerCount":0,"syncedCount":0,"generatedAt":null})");

  EXPECT_EQ(write_result(std::vector<SearchMiss>{}), "[]");
}

}  // namespace
}  // namespace qb::catalog
