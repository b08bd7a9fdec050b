/*
 * Compares the writers' output byte for byte with expected JSON, so a change to key order, null
 * handling or escaping fails here.
 */
#include "core/contract.hpp"

#include <gtest/gtest.h>

#include "core/command_types.hpp"

namespace qb {
namespace {

TEST(ResultWriters, WriteKeysInDeclaredOrderAndNullsForMissingValues) {
  ProducerDetailFile file;
  file.file_name = "a.zip";
  // `type` comes first in this input but `contents` first in the expected text, since a parsed
  // document prints its keys in ascending order.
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
  stats.total_size = -1;
  EXPECT_EQ(
      write_result(stats),
      R"({"totalObjects":0,"totalFiles":0,"totalSize":-1,"producerCount":0,"syncedCount":0,"generatedAt":null})");

  EXPECT_EQ(write_result(std::vector<SearchMiss>{}), "[]");
}

TEST(ResultWriters, NeverThrowOnInvalidUtf8AndEscapeControlCharacters) {
  SyncedFileRecord record;
  // The bytes FF and FE are each invalid in UTF-8, so each becomes its own replacement character,
  // EF BF BD; quote, backslash and newline are escaped.
  record.path = std::string("/s/\xff\xfe/a\"b\\\n.zip");
  record.size = 5;
  std::string written;
  ASSERT_NO_THROW(written = write_result(std::vector<SyncedFileRecord>{record}));
  EXPECT_EQ(written,
            "[{\"objectId\":\"\",\"producer\":\"\",\"fileName\":\"\",\"path\":\"/s/\xEF\xBF\xBD\xEF\xBF\xBD/"
            "a\\\"b\\\\\\n.zip\",\"size\":5}]");
}

}  // namespace
}  // namespace qb
