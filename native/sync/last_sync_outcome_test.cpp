/*
 * Checks how failure texts turn into reasons, how reasons are tallied and how a sync's outcome is
 * read back from a catalog. The first two tests call plain functions on literal input. The last
 * one works on a catalog folder, writing through one connection while the function under test
 * opens its own, and its steps build on each other: no catalog, no report, then reports that
 * replace one another under the same key.
 */
#include "sync/last_sync_outcome.hpp"

#include <gtest/gtest.h>

#include "catalog/store/kv_document_store.hpp"
#include "catalog/testing/catalog_test.hpp"

namespace qb::sync {
namespace {

TEST(FailureCause, NamesTheReasonOnceForTextsThatDifferOnlyInTheirDetails) {
  struct Case {
    const char* text;
    const char* cause;
  };
  // Only the text up to the first ": " is cut as the object id, so the "77:" row is matched by
  // "Transferred a partial file" and not by the phrase after it. Matching is case-sensitive, which
  // is why the lower-case "operation timed out" needs a phrase of its own. "12: " leaves nothing
  // after the cut and so becomes "unknown reason".
  const Case cases[] = {
      {"1042: body ended after 100 of 5000 bytes", "connection closed early"},
      {"77: Transferred a partial file: transfer closed with 4900 bytes remaining to read",
       "connection closed early"},
      {"9: Couldn't connect to server: Failed to connect to 127.0.0.1 port 40111 after 0 ms: Refused",
       "could not reach the marketplace"},
      {"9: Failed to connect to 127.0.0.1 port 38791 after 0 ms: Couldn't connect to server",
       "could not reach the marketplace"},
      {"9: Empty reply from server", "connection closed early"},
      {"9: Failure when receiving data from the peer", "connection lost"},
      {"9: operation timed out: the request ran past its deadline", "timed out"},
      {"9: HTTP 503 Service Unavailable", "HTTP 503 Service Unavailable"},
      {"size_mismatch expected=10 actual=12", "size differs from the catalog"},
      {"join_error:task panicked", "the download stopped unexpectedly"},
      // an unknown text keeps its first part; the object id never shows
      {"12: No space left on device: /sync/a.zip.tmp", "No space left on device"},
      {"12: ", "unknown reason"},
  };
  for (const auto& c : cases) {
    // Every row fails at the same line, so the trace is what tells which text was wrong.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure_cause(c.text), c.cause);
  }
}

TEST(FailureCause, TalliesTheMostCommonFirstAndSkipsMalformedEntries) {
  // Three of the eight entries hold no error text (a number, a bare string, another member) and
  // are skipped; the other five give counts of 3, 1 and 1.
  const auto failures = Json::parse(R"([
    {"error": "1: HTTP 404 Not Found"},
    {"error": "2: body ended after 1 of 9 bytes"},
    {"error": "3: body ended after 5 of 9 bytes"},
    {"error": 7}, "text", {"other": "x"},
    {"error": "4: Couldn't connect to server: port 1"},
    {"error": "5: body ended after 2 of 9 bytes"}
  ])");
  const auto causes = tally_failure_causes(failures);
  // An assertion that stops the test, because the indexing below would otherwise run past the end
  // of a shorter list.
  ASSERT_EQ(causes.size(), 3u);
  EXPECT_EQ(causes[0].cause, "connection closed early");
  EXPECT_EQ(causes[0].count, 3);
  // equal counts keep the order in which they were first met
  EXPECT_EQ(causes[1].cause, "HTTP 404 Not Found");
  EXPECT_EQ(causes[2].cause, "could not reach the marketplace");
  // A value that is not an array gives an empty tally, not an error.
  EXPECT_TRUE(tally_failure_causes(Json::object()).empty());
}

using LastSyncOutcomeTest = catalog::testing::CatalogFolderTest;

TEST_F(LastSyncOutcomeTest, ReadsTheReportAndTheCausesOfACompletedSyncOnly) {
  // Has to come before open_writing, after which the folder has a catalog and only the report is
  // absent.
  EXPECT_EQ(read_last_sync_outcome(sync_dir()).value(), std::nullopt) << "no catalog yet";
  auto db = open_writing();
  EXPECT_EQ(read_last_sync_outcome(sync_dir()).value(), std::nullopt) << "no report yet";

  const auto failures = Json::parse(R"([{"error": "1: body ended after 1 of 9 bytes"},
                                        {"error": "2: body ended after 3 of 9 bytes"}])");
  // Written once and left in place for every row, so a row without causes shows that the list was
  // ignored, not that it was absent.
  ASSERT_TRUE(catalog::write_kv_document(db, "failed_downloads", failures));
  struct Case {
    const char* report;
    const char* status;
    std::int64_t completed, failed, total;
    std::size_t causes;
  };
  // The first row has failed 2 but one cause, since both listed texts share a reason. The second
  // also has failed 2, so its status alone keeps the list from being read.
  const Case cases[] = {
      {R"({"completed":5,"durationMs":9,"failed":2,"generatedAt":"T","status":"completed","totalSelected":7})",
       "completed", 5, 2, 7, 1},
      // a sync that stopped: the list on disk is an earlier sync's and says nothing about it
      {R"({"completed":96,"failed":2,"generatedAt":"T","status":"running","totalSelected":228})", "running",
       96, 2, 228, 0},
      {R"({"completed":96,"failed":0,"generatedAt":"T","status":"cancelled","totalSelected":228})",
       "cancelled", 96, 0, 228, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    ASSERT_TRUE(catalog::write_kv_document(db, "sync_report", Json::parse(c.report)));
    auto outcome = read_last_sync_outcome(sync_dir());
    // Checks both layers, the Result and the optional in it, before the dereferences below; the
    // message tells an empty outcome from an error.
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "none" : outcome.error());
    EXPECT_EQ((*outcome)->status, c.status);
    EXPECT_EQ((*outcome)->completed, c.completed);
    EXPECT_EQ((*outcome)->failed, c.failed);
    EXPECT_EQ((*outcome)->total_selected, c.total);
    EXPECT_EQ((*outcome)->generated_at, "T");
    ASSERT_EQ((*outcome)->causes.size(), c.causes);
    if (c.causes) {
      EXPECT_EQ((*outcome)->causes[0].count, 2);
    }
  }

  // A refresh's report has no counts: no sync outcome to tell.
  ASSERT_TRUE(catalog::write_kv_document(db, "sync_report",
                                         Json::parse(R"({"generatedAt":"T","status":"completed"})")));
  // The status "completed" is not enough: without totalSelected the reader does not take the
  // document for a sync's report.
  EXPECT_EQ(read_last_sync_outcome(sync_dir()).value(), std::nullopt);
}

}  // namespace
}  // namespace qb::sync
