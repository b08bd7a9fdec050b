#include "sync/sync_report.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/testing/catalog_test.hpp"

namespace qb::sync {
namespace {

using SyncReportTest = catalog::testing::CatalogFolderTest;

// The stored bytes: compact, members in key order, the duration left out until it is known.
TEST_F(SyncReportTest, IsStoredAsCompactJsonInKeyOrder) {
  struct Case {
    const char* status;
    std::optional<std::int64_t> duration_ms;
    const char* before;  // the stored text before the time
    const char* after;   // and after it
  };
  const std::vector<Case> cases = {
      {"running", std::nullopt, R"({"completed":2,"failed":1,"generatedAt":")",
       R"(","status":"running","totalSelected":3})"},
      {"completed", 1500, R"({"completed":2,"durationMs":1500,"failed":1,"generatedAt":")",
       R"(","status":"completed","totalSelected":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(write_sync_report(sync_dir(), layer_, c.status, 2, 1, 3, c.duration_ms));
    auto db = open_writing();
    const std::string report = "FROM kv_documents WHERE key = 'sync_report'";
    const std::string generated =
        catalog::testing::one_of(db, "SELECT payload ->> '$.generatedAt' " + report);
    EXPECT_EQ(catalog::testing::one_of(
                  db, "SELECT payload ->> '$.generatedAt' LIKE '____-__-__T__:__:__.___Z' " + report),
              "1");
    EXPECT_EQ(catalog::testing::one_of(db, "SELECT payload " + report), c.before + generated + c.after);
  }
}

}  // namespace
}  // namespace qb::sync
