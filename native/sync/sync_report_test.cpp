#include "sync/sync_report.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    const auto status = sync_status_of(c.status);
    ASSERT_TRUE(status);
    ASSERT_TRUE(write_sync_report(
        sync_dir(), layer_,
        {.status = *status, .completed = 2, .failed = 1, .total_selected = 3, .duration_ms = c.duration_ms}));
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

// The stored texts are read back after a restart and by the page: each status keeps its text, and
// no other text names a status.
TEST(SyncStatusText, EachStatusRoundTripsThroughItsStoredText) {
  const std::vector<std::pair<SyncStatus, std::string_view>> statuses = {
      {SyncStatus::running, "running"},
      {SyncStatus::completed, "completed"},
      {SyncStatus::cancelled, "cancelled"},
  };
  for (const auto& [status, text] : statuses) {
    SCOPED_TRACE(text);
    EXPECT_EQ(sync_status_text(status), text);
    EXPECT_EQ(sync_status_of(text), status);
  }
  for (const std::string_view other : {"", "failed", "Completed", "completed ", "done"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(sync_status_of(other), std::nullopt);
  }
}

}  // namespace
}  // namespace qb::sync
