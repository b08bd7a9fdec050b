/*
 * Checks that writing records as JSON copes with broken text.
 */
#include "catalog/store/synced_file_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::catalog {
namespace {

TEST(ResultWriters, NeverThrowOnInvalidUtf8AndEscapeControlCharacters) {
  SyncedFileRecord record;
  // Each of the two stray bytes becomes its own U+FFFD, while the quote, backslash and line feed
  // are escaped and the slashes stay as they are.
  record.path = std::string("/s/\xff\xfe/a\"b\\\n.zip");
  record.size = 5;
  std::string written;
  ASSERT_NO_THROW(written = write_result(std::vector<SyncedFileRecord>{record}));
  EXPECT_EQ(written,
            "[{\"objectId\":\"\",\"producer\":\"\",\"fileName\":\"\",\"path\":\"/s/\xEF\xBF\xBD\xEF\xBF\xBD/"
            "a\\\"b\\\\\\n.zip\",\"size\":5}]");
}

}  // namespace
}  // namespace qb::catalog
