/*
 * Pins the exact JSON text of the runtime events with a table of event and expected text pairs.
 * One loop writes each event with write_result and compares the whole string, so a changed name,
 * order, space or enum text fails the test.
 */
#include "sync/runtime_event.hpp"

#include <gtest/gtest.h>

namespace qb::sync {
namespace {

TEST(RuntimeEventJson, EachKindIsCompactWithKindFirstAndFieldsInOrder) {
  struct Case {
    RuntimeEvent event;
    const char* json;
  };
  // The structs are filled by position, which makes the table sensitive to field order as well.
  // Distinct numbers such as 1, 2, 3 reveal swapped members, and the stale index case uses -1 and
  // the largest signed 64-bit value to show that neither sign nor precision is lost.
  const Case cases[] = {
      {RunStartedEvent{"sync-1700000000000-1"}, R"({"kind":"runStarted","runId":"sync-1700000000000-1"})"},
      {PhaseChangedEvent{PipelinePhase::authenticating},
       R"({"kind":"phaseChanged","phase":"authenticating"})"},
      {PhaseChangedEvent{PipelinePhase::checking_index},
       R"({"kind":"phaseChanged","phase":"checking_index"})"},
      {PhaseChangedEvent{PipelinePhase::downloading}, R"({"kind":"phaseChanged","phase":"downloading"})"},
      {PhaseChangedEvent{PipelinePhase::scanning}, R"({"kind":"phaseChanged","phase":"scanning"})"},
      {ScanProgressEvent{3, 10}, R"({"kind":"scanProgress","current":3,"total":10})"},
      {IndexStatusEvent{IndexWriteStatus::written, "12 objects"},
       R"({"kind":"indexStatus","status":"written","detail":"12 objects"})"},
      {SyncProgressEvent{1, 2, 3}, R"({"kind":"syncProgress","completed":1,"failed":2,"total":3})"},
      {DownloadSummaryEvent{4, 1, 5, 1234},
       R"({"kind":"downloadSummary","completed":4,"failed":1,"total":5,"durationMs":1234})"},
      {SyncCompleteEvent{0, 0, 0},
       R"({"kind":"syncComplete","failedCount":0,"totalDownloaded":0,"durationMs":0})"},
      {LoginStatusEvent{LoginPhase::reading_credentials},
       R"({"kind":"loginStatus","status":"readingCredentials"})"},
      {LoginStatusEvent{LoginPhase::logging_in}, R"({"kind":"loginStatus","status":"loggingIn"})"},
      {IndexStaleEvent{-1, 9223372036854775807},
       R"({"kind":"indexStale","localCount":-1,"remoteCount":9223372036854775807})"},
      // An unknown size is null, an empty file is 0: the page tells the two apart.
      {DownloadProgressEvent{"Pack \"1\".zip", 0, std::nullopt},
       R"({"kind":"downloadProgress","fileName":"Pack \"1\".zip","bytesDownloaded":0,"totalBytes":null})"},
      {DownloadProgressEvent{"p.zip", 0, 0},
       R"({"kind":"downloadProgress","fileName":"p.zip","bytesDownloaded":0,"totalBytes":0})"},
  };
  for (const auto& c : cases) {
    // Adds the expected text to a failure's output, so the failing row can be told from the others
    // in the loop.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(write_result(c.event), c.json);
  }
}

}  // namespace
}  // namespace qb::sync
