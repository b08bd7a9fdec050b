/*
 * Runs whole syncs against a fake marketplace and checks what each one leaves behind: the events
 * on its channel, the documents and file records in the catalog, and the files in a temporary
 * folder. A test calls `serve` first, which starts the fake and fills the catalog, then adds its
 * faults, and then calls `sync`, which needs the fake's origin. Several syncs in one test share
 * the folder and the catalog, so a later one plans from what an earlier one recorded. The helpers
 * that read the catalog open a connection of their own and so see what was stored, not what a run
 * held in memory.
 */
#include "sync/sync_run.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "core/log.hpp"
#include "sync/download_test_library.hpp"
#include "sync/fake_marketplace/stored_downloadables.hpp"
#include "sync/file_download.hpp"
#include "sync/reconcile_synced_files.hpp"
#include "testing/recording_channel.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using testing::fault;
using Lines = std::vector<std::string>;

using qb::testing::RecordingChannel;

// The run's own events on `channel`, byte reports left out.
Lines run_events(RecordingChannel& channel) {
  Lines out;
  for (const auto& e : channel.messages()) {
    // The prefix test relies on `kind` being the first key of the serialised event.
    if (e.starts_with(R"({"kind":"downloadProgress")")) continue;
    // The start event also carries the run's id, of which the tests know only the prefix, so it is
    // cut down to its kind and can be compared with a fixed text.
    out.push_back(e.starts_with(R"({"kind":"runStarted")") ? R"({"kind":"runStarted"})" : e);
  }
  return out;
}

// Members are destroyed in reverse order of declaration: the runtime that carries the background
// listings goes before the change layer and the folder, which are declared above it and which
// those listings may still use.
class SyncRunTest : public ::testing::Test {
 protected:
  // The initialisers follow the declaration order: the layer takes the sending half of the
  // channel, and `reactive_` then binds to the object `layer_` owns. Moving `reactive_` above
  // `layer_` would bind it to nothing.
  SyncRunTest()
      : reactive_channel_(catalog::make_change_channel()),
        layer_(std::make_shared<catalog::ReactiveLayer>(reactive_channel_.first)),
        reactive_(*layer_) {}

  // Serves the library and stores its downloadables in the catalog as a refresh would.
  void serve(const fake::FakeLibrary& library) {
    // Replaces the fake of an earlier call, so a test may serve again in a loop and start without
    // the old faults.
    fake_ = std::make_unique<fake::FakeMarketplace>(library);
    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure already
    // noted.
    ASSERT_TRUE(fake_->start());
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    ASSERT_TRUE(connection) << connection.error();
    auto stored = fake::store_downloadables(*connection, library);
    ASSERT_TRUE(stored) << stored.error();
  }

  // The default request means four slots, one retry, a timeout of 5000 ms, no pause and the whole
  // library. With one retry, a fault has to last for two requests to make a file fail.
  Outcome<ExecuteSyncResponse> sync(const ExecuteSyncRequest& request = {4, 1, 5000, 0, std::nullopt}) {
    // A fresh channel for each run keeps the events of an earlier sync out of `run_events`.
    // `on_event_` is handed over here, so a test sets it before it calls `sync`.
    channel_ = std::make_shared<RecordingChannel>();
    channel_->on_message = on_event_;
    RunContext context{runs_, reactive_, sync_dir_.path(), channel_};
    SyncServices services{
        [] {
          return Result<StoredCredentials>(StoredCredentials{"reader@example.com", "open sesame"});
        },
        fake_->origin(), runtime_, layer_};
    return execute_sync(context, services, request);
  }

  // Empty when nothing is stored under the key, which the cancellation test uses to show that no
  // list of failures was written.
  std::optional<Json> document(std::string_view key) {
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    return catalog::read_kv_document(*connection, key);
  }
  std::vector<catalog::SyncedFileRecord> synced() {
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    auto records = catalog::read_synced_file_records(*connection).value();
    // With several slots the downloads may finish in any order; sorting gives the tests fixed
    // positions. Ids compare as text, so object-10 comes before object-2.
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.object_id < b.object_id; });
    return records;
  }
  // Every regular file below the sync folder, outside the catalog's own folder.
  std::vector<std::filesystem::path> files_on_disk() {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sync_dir_.path())) {
      // Temporary files are counted too, so a test that expects an exact number of files also
      // shows that no partial transfer was left behind.
      if (e.is_regular_file() && e.path().string().find("/.qb/") == std::string::npos)
        out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  qb::testing::TempDir sync_dir_;
  std::pair<catalog::ChangeSender, catalog::ChangeReceiver> reactive_channel_;
  std::shared_ptr<catalog::ReactiveLayer> layer_;
  catalog::ReactiveLayer& reactive_;
  RunRegistry runs_;
  Runtime runtime_{2};
  std::unique_ptr<fake::FakeMarketplace> fake_;
  std::shared_ptr<RecordingChannel> channel_;
  // Handed to the channel of each later run until a test replaces it; empty unless a test sets it.
  std::function<void(const Json&)> on_event_;
};

// A file that fails does not fail the run: with object 2 refused, the sync still answers and its
// report still says completed, with 2 completed and 1 failed of 3.
TEST_F(SyncRunTest, OneFailedFileOfThreeIsCountedListedAndReported) {
  serve(testing::archive_library(3));
  // Without a `times` the fault answers every request for this file, so the retry fails like the
  // first try.
  fake_->add_fault("/download/2", fault("status:404"));
  auto answer = sync();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->run_id.rfind("sync-", 0), 0u);
  EXPECT_EQ(answer->completed, 2);
  EXPECT_EQ(answer->failed, 1);
  EXPECT_EQ(answer->total_selected, 3);
  EXPECT_EQ(fake_->requests_to("/download/2").size(), 2u) << "one retry";

  EXPECT_EQ(to_compact(*document("failed_downloads")), R"([{"error":"object-2-item: HTTP 404 Not Found"}])");
  const auto report = *document("sync_report");
  EXPECT_EQ(report["status"], "completed");
  EXPECT_EQ(report["completed"], 2);
  EXPECT_EQ(report["failed"], 1);
  EXPECT_EQ(report["totalSelected"], 3);
  EXPECT_EQ(report["durationMs"], answer->duration_ms);

  const auto events = run_events(*channel_);
  const Lines head = {R"({"kind":"runStarted"})",
                      R"({"kind":"phaseChanged","phase":"authenticating"})",
                      R"({"kind":"loginStatus","status":"readingCredentials"})",
                      R"({"kind":"loginStatus","status":"loggingIn"})",
                      R"({"kind":"phaseChanged","phase":"downloading"})",
                      R"({"kind":"syncProgress","completed":0,"failed":0,"total":3})"};
  // Six opening events, one progress event for each of the three files, the summary and the
  // completion make 11.
  ASSERT_EQ(events.size(), head.size() + 5);
  EXPECT_EQ(Lines(events.begin(), events.begin() + 6), head);
  // Events 6 and 7 depend on which file ends first and are left unchecked; the third progress
  // event holds the final counts in any order.
  EXPECT_EQ(events[8], R"({"kind":"syncProgress","completed":2,"failed":1,"total":3})");
  // The duration is measured once: the answer, the stored report and both closing events must
  // carry the same number.
  const std::string duration = std::to_string(answer->duration_ms);
  EXPECT_EQ(events[9],
            R"({"kind":"downloadSummary","completed":2,"failed":1,"total":3,"durationMs":)" + duration + "}");
  EXPECT_EQ(events[10],
            R"({"kind":"syncComplete","failedCount":1,"totalDownloaded":2,"durationMs":)" + duration + "}");

  // A failed file gets no record, which is what makes the next sync plan it again.
  const auto records = synced();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].object_id, "object-1-item");
  EXPECT_EQ(records[1].object_id, "object-3-item");
  EXPECT_EQ(records[0].size, static_cast<std::int64_t>(std::filesystem::file_size(records[0].path)));

  // The next sync downloads only what is missing; with nothing missing it answers zeros.
  fake_->clear_faults();
  // Objects 1 and 3 have records by now, so only object 2 is left to download.
  auto second = sync();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->completed, 1);
  auto third = sync();
  ASSERT_TRUE(third) << third.error();
  // The duration is exactly 0 here, not a short measured time, because a sync with nothing to
  // download answers fixed zeros.
  EXPECT_EQ(std::tie(third->completed, third->failed, third->total_selected, third->duration_ms),
            std::make_tuple(0, 0, 0, 0));
  EXPECT_EQ(to_compact(*document("failed_downloads")), "[]")
      << "written by the second, untouched by the third";
  auto zero_report = *document("sync_report");
  // The time of the report changes with every run and has to go before the rest can be compared as
  // one text.
  zero_report.erase("generatedAt");
  EXPECT_EQ(to_compact(zero_report),
            R"({"completed":0,"durationMs":0,"failed":0,"status":"completed","totalSelected":0})");
}

TEST_F(SyncRunTest, AWholeBodyOfAnotherSizeIsKeptAndRecordedAtItsRealSize) {
  // The catalog's size is stale: the marketplace now serves another file, announced with its
  // length (or sent in chunks with their end), and the user gets it.
  for (const char* framing : {"", ",chunked"}) {
    SCOPED_TRACE(framing);
    serve(testing::archive_library(1));
    // The fault is used up by the first request. If the run refused this body, its retry would
    // fetch the regular file and the size checks below would fail.
    fake_->add_fault("/download/*", fault(std::string("times:1") + framing + ",body:newer body"));
    auto answer = sync();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->failed, 0);
    EXPECT_EQ(answer->completed, 1);
    const auto records = synced();
    ASSERT_EQ(records.size(), 1u);
    // "newer body" is 10 bytes long, so the record holds the size received and not the one in the
    // catalog.
    EXPECT_EQ(records[0].size, 10);
    ASSERT_EQ(files_on_disk().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(files_on_disk()[0]), 10u);
    // The second framing needs a clean start: a record left in `synced_files` would make the next
    // sync find nothing to download.
    for (const auto& path : files_on_disk()) std::filesystem::remove(path);
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    ASSERT_TRUE(connection->execute("DELETE FROM synced_files; DELETE FROM downloadables;"));
  }
}

TEST_F(SyncRunTest, ABodyOnlyTheCloseEndedIsAFailureAtAnotherSize) {
  // Without a length or chunks, a close may have cut the body short: only the listed size shows
  // that it is whole.
  serve(testing::archive_library(1));
  // Two faulty answers cover the first try and the only retry, so the file cannot succeed on a
  // later attempt.
  fake_->add_fault("/download/*", fault("times:2,nolength,body:short body"));
  auto answer = sync();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->failed, 1);
  const auto failures = *document("failed_downloads");
  // Only the fixed part of the text is compared, since the expected size comes from the generated
  // library.
  EXPECT_NE(failures[0]["error"].get<std::string>().find("size_mismatch expected="), std::string::npos)
      << failures;
  EXPECT_TRUE(synced().empty());
  EXPECT_TRUE(files_on_disk().empty()) << "a body that may be cut is never put in place";
}

TEST_F(SyncRunTest, CancellingDuringTheDownloadsRecordsWhatFinishedAndEndsCancelled) {
  serve(testing::archive_library(6));
  // Objects 2 to 6 stall, so object 1 is the one file that can finish before the cancel.
  for (int n = 2; n <= 6; ++n) fake_->add_fault("/download/" + std::to_string(n), fault("stall:100"));
  std::string run_id;
  // Cancels from within the delivery of an event. The id comes from the start event, and the first
  // progress event, still at 0 completed, passes by; the one that reports 1 completed triggers the
  // cancel.
  on_event_ = [&](const Json& event) {
    if (event["kind"] == "runStarted") run_id = event["runId"];
    if (event["kind"] == "syncProgress" && event["completed"] == 1) {
      EXPECT_TRUE(runs_.cancel(run_id));
    }
  };
  // Two slots let object 1 finish while another transfer hangs, and without retries nothing is
  // tried again.
  auto answer = sync({2, 0, 5000, 0, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (Failure{ErrorCode::cancelled, "cancelled"}));
  const auto report = *document("sync_report");
  EXPECT_EQ(report["status"], "cancelled");
  EXPECT_EQ(report["completed"], 1);
  // The report of a cancelled run has its counts but no duration.
  EXPECT_FALSE(report.contains("durationMs"));
  EXPECT_FALSE(document("failed_downloads"));
  for (const auto& e : run_events(*channel_)) {
    EXPECT_EQ(e.find("syncComplete"), std::string::npos);
    EXPECT_EQ(e.find("downloadSummary"), std::string::npos);
  }
  ASSERT_EQ(synced().size(), 1u);
  std::size_t targets = 0;
  // The comparison adds 1 for each file that is not a temporary one.
  for (const auto& path : files_on_disk()) targets += path.extension() != ".tmp";
  EXPECT_EQ(targets, 1u) << "stalled transfers leave only their temporary files";
}

TEST_F(SyncRunTest, FaultsInjectedIntoOneInTenDownloadsLeaveNoPartialTarget) {
  serve(testing::archive_library(40, 30'000));
  // Every tenth object's first answers break mid-body, announce the wrong length or end early;
  // the retries then get whole files, except for object 40, which keeps failing.
  fake_->add_fault("/download/10", fault("times:1,close:5000"));
  // The first try and the first retry both announce the wrong length; with two retries allowed,
  // the third attempt gets the whole file.
  fake_->add_fault("/download/20", fault("times:2,length:999999"));
  fake_->add_fault("/download/30", fault("times:1,chunked,close:7000"));
  // No `times` here: all three attempts break, which makes this the one failure among 40.
  fake_->add_fault("/download/40", fault("close:100"));
  auto answer = sync({8, 2, 5000, 0, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->completed, 39);
  EXPECT_EQ(answer->failed, 1);
  EXPECT_EQ(document("failed_downloads")->at(0)["error"].get<std::string>().rfind("object-40-item: ", 0), 0u);
  const auto records = synced();
  ASSERT_EQ(records.size(), 39u);
  for (const auto& record : records) {
    SCOPED_TRACE(record.path);
    // Checks each record against its own file, so a transfer cut short but recorded as whole would
    // show up here.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(record.path)), record.size);
  }
  const auto on_disk = files_on_disk();
  EXPECT_EQ(on_disk.size(), 39u) << "neither a partial target nor a temporary file stays";
}

TEST_F(SyncRunTest, AFileInPlaceWhoseRecordWasLostIsFoundByTheNextReconciliation) {
  // Files reach their final names before their batch is committed: a process that dies in
  // between leaves them on disk without records. Reconciliation must find exactly those files
  // where the sync put them, with the records the sync would have written.
  serve(testing::archive_library(5));
  auto answer = sync();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->completed, 5);
  // Taken before the records are deleted, as the standard that the reconciled ones are compared
  // with.
  const auto recorded = synced();
  ASSERT_EQ(recorded.size(), 5u);
  {
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    // Removes the records and leaves the files, the state a process leaves when it dies before the
    // commit.
    ASSERT_TRUE(connection->execute("DELETE FROM synced_files"));
  }
  ASSERT_TRUE(synced().empty());

  auto reconciled = reconcile_synced_files(sync_dir_.path(), sync_dir_.path().string(), reactive_);
  ASSERT_TRUE(reconciled) << reconciled.error();
  const auto found = synced();
  ASSERT_EQ(found.size(), recorded.size());
  // Both lists are sorted by object id and have the same length, so equal positions mean the same
  // object.
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(recorded[i].path);
    EXPECT_EQ(
        std::tie(found[i].object_id, found[i].producer, found[i].file_name, found[i].path, found[i].size),
        std::tie(recorded[i].object_id, recorded[i].producer, recorded[i].file_name, recorded[i].path,
                 recorded[i].size));
  }
  // The plan must accept records made by reconciliation just like those a sync wrote; otherwise
  // all five files would be fetched again.
  auto again = sync();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->total_selected, 0) << "nothing is downloaded twice";
}

}  // namespace
}  // namespace qb::sync
