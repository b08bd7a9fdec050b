/*
 * Runs whole refreshes against an in-process fake service and checks the events sent, the rows
 * left in the catalog and the stored outcome. A test calls serve() with a library, may add faults
 * to the fake, then calls refresh(), which blocks until the run ends. The catalog lives in the
 * fixture's temporary directory and survives a second serve(), so a test can refresh twice and see
 * what a changed or failing service does to existing rows. Cancellation goes through the shared
 * run registry, using the run id taken from the runStarted event.
 */
#include "sync/refresh_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "catalog/catalog_database.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "core/log.hpp"
#include "sync/download_test_library.hpp"
#include "sync/fake_marketplace/fake_marketplace.hpp"
#include "sync/last_refresh_outcome.hpp"
#include "testing/recording_channel.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using Lines = std::vector<std::string>;

using qb::testing::RecordingChannel;
using testing::fault;

// A small library: objects 1-3 of two producers; each object has one archive listing its files.
Json object_description(int n, const std::string& producer) {
  // The numbers derive from n so that tests can address one object: n = 1 gives the id
  // object-1-item, the original id 9001 used in the details path, and archive 101. The file texts
  // are 7 and 2 bytes long, the sizes expected in the stored payload.
  return Json{
      {"id", "object-" + std::to_string(n) + "-item"},
      {"name", "Pack " + std::to_string(n)},
      {"creatorName", producer},
      {"originalId", 9000 + n},
      {"libraryAddedAt", "2024-02-0" + std::to_string(n) + "T00:00:00Z"},
      {"tags", {"dragon", "terrain"}},
      {"archives",
       {{{"id", 100 + n},
         {"name", "pack-" + std::to_string(n) + ".zip"},
         {"files",
          {{{"path", "stl/a.stl"}, {"text", "solid a"}}, {{"path", "read me.txt"}, {"text", "hi"}}}}}}}};
}

fake::FakeLibrary library_of(const std::vector<std::pair<int, std::string>>& objects) {
  Json description = {{"objects", Json::array()}};
  for (const auto& [n, producer] : objects) description["objects"].push_back(object_description(n, producer));
  auto library = fake::parse_fake_library(description);
  EXPECT_TRUE(library) << library.error();
  return std::move(*library);
}

// Two objects share a producer, so summaries have something to add up; the third has a non-ASCII
// name, which must survive JSON, the catalog and the filter.
const std::vector<std::pair<int, std::string>> kThree = {{1, "Forge"}, {2, "Forge"}, {3, "Ätelier ☃"}};

class RefreshRunTest : public ::testing::Test {
 protected:
  // reactive_ is built from the channel's sender, which works because reactive_channel_ is
  // declared before it. The sink captures this and takes the lock, so log lines may arrive from
  // other threads than the test's.
  RefreshRunTest() : reactive_channel_(catalog::make_change_channel()), reactive_(reactive_channel_.first) {
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(log_mutex_);
      log_.push_back((level == log::Level::warn    ? "warn "
                      : level == log::Level::error ? "error "
                                                   : "other ") +
                     std::string(message));
    });
  }
  // The sink points at this fixture, so it is removed before log_ and its mutex are destroyed.
  ~RefreshRunTest() override { log::set_sink(nullptr); }

  void serve(fake::FakeLibrary library) {
    // The previous fake is destroyed before the next one is built. Faults belong to a fake, so
    // they go with it, while the catalog directory stays as it was.
    fake_.reset();
    fake_ = std::make_unique<fake::FakeMarketplace>(std::move(library));
    auto started = fake_->start();
    ASSERT_TRUE(started) << started.error();
  }

  // Needs serve() first, because the origin comes from the running fake. Without an embedding
  // service it uses the fixture's, and without a credentials reader it uses a pair the fake
  // accepts.
  Outcome<ExecuteRefreshResponse> refresh(
      const ExecuteRefreshRequest& request = {.request_timeout_ms = 5000,
                                              .producer_filter = std::nullopt,
                                              .max_items = std::nullopt},
      catalog::EmbeddingService* embedding = nullptr,
      std::function<Result<StoredCredentials>()> read_credentials = {}) {
    // A new channel for each run, so events() shows the latest run alone. on_event_ is copied here
    // and must be set before refresh() is called.
    channel_ = std::make_shared<RecordingChannel>();
    channel_->on_message = on_event_;
    RunContext context{runs_, reactive_, sync_dir_.path(), channel_};
    if (!read_credentials) {
      read_credentials = [] {
        return Result<StoredCredentials>(StoredCredentials{"reader@example.com", "open sesame"});
      };
    }
    RefreshServices services{embedding != nullptr ? *embedding : embedding_, std::move(read_credentials),
                             fake_->origin(), runtime_};
    return execute_refresh(context, services, request);
  }

  // The events without the run id's time and counter.
  Lines events() {
    Lines out;
    for (std::string event : channel_->messages()) {
      // The id differs between runs, so the event is recognised by its start and replaced whole;
      // the others are compared as sent.
      if (event.starts_with(R"({"kind":"runStarted")"))
        event = R"({"kind":"runStarted","runId":"refresh-…"})";
      out.push_back(std::move(event));
    }
    return out;
  }

  // Opens its own connection for each query and so reads what the run has committed. Columns come
  // back joined with "|", as in "Forge|2|2".
  Lines rows(const std::string& sql) {
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    EXPECT_TRUE(connection) << connection.error();
    return connection ? catalog::testing::rows_of(*connection, sql) : Lines{};
  }

  // How the last refresh ended as the page reads it after a restart: its status, and its error's
  // code and text for a failure.
  std::string last_outcome() {
    // Three shapes besides a plain status: "error ..." when the record can't be read, "none" when
    // there is none, and status, code and text for a failure, such as "failed pipelineError disk
    // says no".
    auto last = read_last_refresh_outcome(sync_dir_.path());
    if (!last) return "error " + last.error();
    if (!*last) return "none";
    const auto& error = (*last)->error;
    return (*last)->status +
           (error ? " " + std::string(command_error_code(error->code)) + " " + error->message : "");
  }

  Lines logged() {
    // Returns a copy made under the lock, so the caller can walk it while more lines are logged.
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  // No back-fill is asked for (no listing layer), so nothing ever runs on it.
  Runtime runtime_{1};
  qb::testing::TempDir sync_dir_;
  // Stays empty; an embedding service pointed here finds no model.
  qb::testing::TempDir no_models_;
  // Must stay above reactive_, whose initialiser reads it.
  std::pair<catalog::ChangeSender, catalog::ChangeReceiver> reactive_channel_;
  catalog::ReactiveLayer reactive_;
  catalog::EmbeddingService embedding_{QB_MODELS_DIR};
  RunRegistry runs_;
  std::unique_ptr<fake::FakeMarketplace> fake_;
  std::shared_ptr<RecordingChannel> channel_;
  std::function<void(const Json&)> on_event_;
  std::mutex log_mutex_;
  Lines log_;
};

TEST_F(RefreshRunTest, RewritesTheCatalogFromTheServiceAndSendsEveryEventInOrder) {
  serve(library_of(kThree));
  auto response = refresh();
  ASSERT_TRUE(response) << response.error();
  EXPECT_TRUE(response->run_id.starts_with("refresh-"));
  EXPECT_EQ(response->total_objects, 3);
  EXPECT_EQ(response->total_downloadables, 3);
  // The exact list can be compared although the fetches finish in any order, because scanProgress
  // carries a running count and not an object's id.
  EXPECT_EQ(events(),
            (Lines{R"({"kind":"runStarted","runId":"refresh-…"})",
                   R"({"kind":"phaseChanged","phase":"authenticating"})",
                   R"({"kind":"loginStatus","status":"readingCredentials"})",
                   R"({"kind":"loginStatus","status":"loggingIn"})",
                   R"({"kind":"phaseChanged","phase":"checking_index"})",
                   R"({"kind":"indexStale","localCount":0,"remoteCount":3})",
                   R"({"kind":"phaseChanged","phase":"scanning"})",
                   R"({"kind":"scanProgress","current":1,"total":3})",
                   R"({"kind":"scanProgress","current":2,"total":3})",
                   R"({"kind":"scanProgress","current":3,"total":3})",
                   R"({"kind":"indexStatus","status":"written","detail":"3 files from 3 objects"})",
                   R"({"kind":"syncComplete","failedCount":0,"totalDownloaded":0,"durationMs":0})"}));

  EXPECT_EQ(
      rows("SELECT producer, object_count, downloadable_count FROM producer_summaries ORDER BY producer"),
      (Lines{"Forge|2|2", "Ätelier ☃|1|1"}));
  // The archive's size is not known to the test, so it is read back from the same row and spliced
  // into the expected text. The remaining fields are compared literally, including the file sizes
  // 7 and 2.
  EXPECT_EQ(
      rows("SELECT payload FROM downloadables WHERE object_id = 'object-1-item'"),
      Lines{
          R"({"download":{"id":101,"scheme":"archive_id"},"fileName":"pack-1.zip","kind":{"contents":)"
          R"({"files":[{"path":"stl/a.stl","size":7},{"path":"read me.txt","size":2}],"status":"available"},)"
          R"("type":"archive"},"numericObjectId":1,"objectId":"object-1-item","pack":"Pack 1",)"
          R"("producer":"Forge","size":)" +
          rows("SELECT payload ->> '$.size' FROM downloadables WHERE object_id = 'object-1-item'")[0] +
          R"(,"updatedAt":null})"});
  // Character 8 of object-1-item is its digit, so each name is checked against its own id. "3|3"
  // means three rows, and three names that match.
  EXPECT_EQ(
      rows("SELECT count(*), sum(payload ->> '$.name' = 'Pack ' || substr(object_id, 8, 1)) FROM objects"),
      Lines{"3|3"});
  EXPECT_EQ(rows("SELECT count(*) FROM object_embeddings"), Lines{"3"});
  EXPECT_EQ(rows("SELECT version, total_objects FROM library_meta"), Lines{"5|3"});
  EXPECT_EQ(rows("SELECT payload ->> '$.status' FROM kv_documents WHERE key = 'sync_report'"),
            Lines{"completed"});
  EXPECT_EQ(rows("SELECT kind, status FROM runs"), Lines{"refresh|completed"});
  EXPECT_EQ(last_outcome(), "completed");

  // The service drops object 2: the next refresh removes exactly that one.
  serve(library_of({{1, "Forge"}, {3, "Ätelier ☃"}}));
  // Runs on the catalog the first refresh filled: three local objects against two listed.
  response = refresh();
  ASSERT_TRUE(response) << response.error();
  // Index 5 is indexStale: runStarted, three sign-in events and the checking_index phase come
  // before it.
  EXPECT_EQ(events()[5], R"({"kind":"indexStale","localCount":3,"remoteCount":2})");
  EXPECT_EQ(rows("SELECT DISTINCT object_id FROM downloadables ORDER BY 1"),
            (Lines{"object-1-item", "object-3-item"}));
  // The summaries are worked out again after the removal: Forge falls from 2 objects to 1.
  EXPECT_EQ(rows("SELECT producer, object_count FROM producer_summaries ORDER BY producer"),
            (Lines{"Forge|1", "Ätelier ☃|1"}));
}

TEST_F(RefreshRunTest, AFilteredOrLimitedRefreshRemovesNothing) {
  serve(library_of(kThree));
  ASSERT_TRUE(refresh());
  // Each request lists one object of the three: the lower-case filter matches only "Ätelier ☃",
  // and the limit stops after one. The other two are unlisted in that run and must still be in the
  // catalog.
  for (const ExecuteRefreshRequest& request :
       {ExecuteRefreshRequest{5000, std::string("ätelier"), std::nullopt},
        ExecuteRefreshRequest{5000, std::nullopt, 1}}) {
    auto response = refresh(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->total_objects, 1);
    EXPECT_EQ(rows("SELECT count(DISTINCT object_id) FROM downloadables"), Lines{"3"});
  }
}

// An answer that is not JSON, and an error answer that is, fail only their object: its rows stay
// as the last refresh wrote them. An error answer must not read as an object without files.
TEST_F(RefreshRunTest, FailingObjectsAreLoggedAndKeepTheirRows) {
  std::vector<std::pair<int, std::string>> four = kThree;
  four.emplace_back(4, "Forge");
  serve(library_of(four));
  // Fills the catalog with good rows for all four objects, so the faulty second run has something
  // to keep.
  ASSERT_TRUE(refresh());
  serve(library_of(four));
  // Object 2 gets a success status with a body that is not JSON, object 3 an error status with a
  // body that is. Each reaches a different failure, seen in the two log texts below.
  fake_->add_fault("/api/data-library/myObjects/object-2-item/downloadables",
                   fault("status:200,body:<html>maintenance</html>"));
  fake_->add_fault("/api/data-library/myObjects/object-3-item/downloadables",
                   fault(R"(status:503,body:{"error":"busy"})"));
  // A details answer that fails keeps the object's earlier document.
  fake_->add_fault("/api/v2/objects/9001", fault(R"(status:500,body:{"message":"oops"})"));
  auto response = refresh();
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->total_objects, 4);
  // Only objects 1 and 4 deliver their files in this run; the kept rows of 2 and 3 are not
  // counted.
  EXPECT_EQ(response->total_downloadables, 2);
  const Lines sent = events();
  // Failed objects advance the progress too, so it still reaches the total of 4.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& e) { return e.find("scanProgress") != std::string::npos; }),
            4);
  EXPECT_EQ(sent.back(), R"({"kind":"syncComplete","failedCount":0,"totalDownloaded":0,"durationMs":0})");
  Lines failures;
  for (const std::string& line : logged()) {
    if (line.starts_with("warn refresh: object fetch failed: ")) failures.push_back(line);
  }
  // The fetches finish in no fixed order, so the lines are sorted before they are compared. There
  // are two and not three: the failed details answer of object 1 does not fail the object.
  std::sort(failures.begin(), failures.end());
  ASSERT_EQ(failures.size(), 2u);
  // Only the start is compared, since the JSON parser's own wording follows it.
  EXPECT_TRUE(
      failures[0].starts_with("warn refresh: object fetch failed: object-2-item: downloadables parse: error "
                              "decoding response body: "))
      << failures[0];
  EXPECT_EQ(failures[1],
            "warn refresh: object fetch failed: object-3-item: downloadables fetch: HTTP status 503");
  EXPECT_EQ(rows("SELECT object_id, count(*) FROM downloadables GROUP BY object_id ORDER BY 1"),
            (Lines{"object-1-item|1", "object-2-item|1", "object-3-item|1", "object-4-item|1"}));
  EXPECT_EQ(rows("SELECT object_id, payload ->> '$.name' FROM objects ORDER BY 1"),
            (Lines{"object-1-item|Pack 1", "object-2-item|Pack 2", "object-3-item|Pack 3",
                   "object-4-item|Pack 4"}));
}

TEST_F(RefreshRunTest, CancellingDuringTheFetchesRemovesNothingAndSendsNoClosingEvent) {
  std::vector<std::pair<int, std::string>> many;
  for (int n = 1; n <= 30; ++n) many.emplace_back(n, "Forge");
  // Object 40 is stored first and is missing from the next library. A refresh that ran to its end
  // would remove it, so its row shows whether a cancelled one skips the removal.
  serve(library_of({{40, "Gone"}}));
  ASSERT_TRUE(refresh());
  serve(library_of(many));
  // Slows the object answers, so that fetches are still outstanding when the cancel arrives after
  // the second one.
  fake_->add_fault("/api/data-library/myObjects/*", fault("latency:50"));
  std::string run_id;
  std::string outcome_while_running;
  on_event_ = [&](const Json& event) {
    if (event["kind"] == "runStarted") run_id = event["runId"];
    if (event["kind"] == "scanProgress" && event["current"] == 2) {
      // Reads the stored outcome in the middle of the run, before the cancel replaces it.
      outcome_while_running = last_outcome();
      runs_.cancel(run_id);
    }
  };
  auto response = refresh();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), (Failure{ErrorCode::cancelled, "cancelled"}));
  EXPECT_EQ(outcome_while_running, "running") << "what a process stopped now would leave";
  EXPECT_EQ(last_outcome(), "cancelled");
  const Lines sent = events();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& e) {
                            return e.find("indexStatus") != std::string::npos ||
                                   e.find("syncComplete") != std::string::npos;
                          }),
            0);
  EXPECT_EQ(rows("SELECT count(*) FROM downloadables WHERE object_id = 'object-40-item'"), Lines{"1"});
  // A full run would leave 31 ids, the 30 listed and object 40. Fewer shows that the cancel
  // stopped the work early.
  EXPECT_LT(std::stoi(rows("SELECT count(DISTINCT object_id) FROM downloadables")[0]), 31);
  // Two runs are stored by now; rowid settles the order if both have the same creation time.
  EXPECT_EQ(rows("SELECT status FROM runs ORDER BY created_at DESC, rowid DESC LIMIT 1"), Lines{"cancelled"});
}

TEST_F(RefreshRunTest, CancellingWhileTheListingIsAwaitedEndsAtOnce) {
  serve(library_of(kThree));
  // The listing request gets no answer, so the run can end only by the cancel or by its request
  // timeout.
  fake_->add_fault("/api/data-library/objectPreviews", fault("hang"));
  std::string run_id;
  // Declared after run_id, so it is destroyed and joined first, while the id its thread reads
  // still exists.
  std::jthread canceller;
  on_event_ = [&](const Json& event) {
    if (event["kind"] == "runStarted") run_id = event["runId"];
    if (event["kind"] == "phaseChanged" && event["phase"] == "checking_index") {
      // refresh() blocks the test's thread, so the cancel needs another one. The pause gives the
      // run time to get from this event into the listing request.
      canceller = std::jthread([this, &run_id] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        runs_.cancel(run_id);
      });
    }
  };
  const auto start = std::chrono::steady_clock::now();
  auto response = refresh();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), (Failure{ErrorCode::cancelled, "cancelled"}));
  // The limit lies below the 5000 ms request timeout, so a run that merely timed out would not
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // No indexStale follows, because the remote count was never learned.
  EXPECT_EQ(events().back(), R"({"kind":"phaseChanged","phase":"checking_index"})");
}

// A missing model does not fail the run: three objects are stored, with no vector for any of them.
TEST_F(RefreshRunTest, WithoutTheModelObjectsAreWrittenWithoutVectors) {
  serve(library_of(kThree));
  catalog::EmbeddingService no_model(no_models_.path());
  auto response = refresh({5000, std::nullopt, std::nullopt}, &no_model);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM objects) || ' ' || (SELECT count(*) FROM object_embeddings)"),
            Lines{"3 0"});
}

TEST_F(RefreshRunTest, AFailingFifthWriteStopsTheRunAndKeepsTheFourBefore) {
  std::vector<std::pair<int, std::string>> eight;
  for (int n = 1; n <= 8; ++n) eight.emplace_back(n, "Forge");
  serve(library_of(eight));
  // The fetches finish in any order; the fifth object taken is refused by the catalog.
  {
    // Opening the catalog creates its tables, which the trigger needs before the run starts. The
    // connection closes with this block, ahead of the refresh.
    auto connection = catalog::open_catalog(sync_dir_.path(), reactive_);
    ASSERT_TRUE(connection);
    // The trigger counts inserts into objects and aborts when the count reaches 5. The abort
    // undoes the refused statement only, so the four objects written earlier stay.
    ASSERT_TRUE(
        connection->execute("CREATE TABLE written (n INTEGER); INSERT INTO written VALUES (0);"
                            "CREATE TRIGGER refuse_fifth BEFORE INSERT ON objects BEGIN "
                            "  UPDATE written SET n = n + 1; "
                            "  SELECT RAISE(ABORT, 'disk says no') WHERE (SELECT n FROM written) = 5; END"));
  }
  auto response = refresh();
  ASSERT_FALSE(response);
  // The trigger's text arrives unchanged as the failure's message, and the same text is stored as
  // the last outcome.
  EXPECT_EQ(response.error(), (Failure{ErrorCode::pipeline_error, "disk says no"}));
  EXPECT_EQ(last_outcome(), "failed pipelineError disk says no");
  EXPECT_EQ(rows("SELECT count(*) FROM objects"), Lines{"4"});
  // The report belongs to the closing of the index, which a run that failed while writing does not
  // reach.
  EXPECT_EQ(rows("SELECT count(*) FROM kv_documents WHERE key = 'sync_report'"), Lines{"0"});
  EXPECT_EQ(rows("SELECT status FROM runs"), Lines{"failed"});
}

TEST_F(RefreshRunTest, AListingThatIsNoLibraryFailsBeforeAnythingIsRemoved) {
  serve(library_of(kThree));
  ASSERT_TRUE(refresh());
  struct Case {
    fake::Fault fault;
    std::string error;
  };
  // The first body is a valid empty list: read without regard to its status, it would pass for an
  // empty library, and every stored object would count as unlisted. The second is JSON of the
  // wrong shape, the third is not JSON.
  const Case cases[] = {
      {fault("status:503,body:[]"), "library listing answered with HTTP status 503"},
      {fault(R"(status:200,body:{"error":"session expired"})"), "invalid_preview_payload"},
      {fault("status:200,body:<html>down for maintenance</html>"), "error decoding response body: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The same fake serves all the cases, so the previous case's fault is cleared before the next
    // is added.
    fake_->clear_faults();
    fake_->add_fault("/api/data-library/objectPreviews", c.fault);
    auto response = refresh();
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().message.starts_with(c.error)) << response.error();
    EXPECT_EQ(response.error().code, ErrorCode::pipeline_error);
    // Still the three rows of the good refresh, after each of the failures in turn.
    EXPECT_EQ(rows("SELECT count(*) FROM objects"), Lines{"3"});
    EXPECT_EQ(events().back(), R"({"kind":"phaseChanged","phase":"checking_index"})");
  }
}

// The sign-in's failures carry the kind the page acts on: sign in again, or ask for the pair.
TEST_F(RefreshRunTest, ASignInFailureCarriesItsKind) {
  serve(library_of(kThree));
  struct Case {
    const char* name;
    std::function<Result<StoredCredentials>()> read_credentials;
    Failure failure;
  };
  // The first failure comes from the credentials reader, before any password is sent; the second
  // is the service's refusal of a pair that was read.
  const Case cases[] = {
      {"no stored pair",
       [] { return Result<StoredCredentials>(fail("credentials_missing_email")); },
       {ErrorCode::credentials_missing, "credentials_missing_email"}},
      {"a wrong password",
       [] {
         return Result<StoredCredentials>(StoredCredentials{"reader@example.com", "wrong"});
       },
       {ErrorCode::auth_failed, "Login failed: invalid email or password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The null embedding argument selects the fixture's own service; only the credentials reader
    // differs between cases.
    auto response = refresh({5000, std::nullopt, std::nullopt}, nullptr, c.read_credentials);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), c.failure);
    // Each case adds a run, so the newest row is the one to check.
    EXPECT_EQ(rows("SELECT status FROM runs ORDER BY created_at DESC, rowid DESC LIMIT 1"), Lines{"failed"});
    EXPECT_EQ(last_outcome(),
              "failed " + std::string(command_error_code(c.failure.code)) + " " + c.failure.message)
        << "the code is stored beside the text, not read back out of it";
  }
}

}  // namespace
}  // namespace qb::sync
