/*
 * Drives whole runs through run_framed against a real catalog in a temporary folder, and checks
 * what each leaves in the `runs` table, the registry, the channel and the log. The bodies are
 * small lambdas that save the run's id, so that its row can be looked up once the frame has ended.
 * Some tests break the folder or the channel on purpose, to show which failures stop a run and
 * which are only logged. The id format has a test of its own that needs no catalog.
 */
#include "sync/run_frame.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "core/log.hpp"
#include "sync/command_error.hpp"
#include "sync/run_events.hpp"
#include "testing/log_capture.hpp"
#include "testing/recording_channel.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using qb::testing::TempDir;

using qb::testing::LogCapture;
using qb::testing::RecordingChannel;

// Holds the folder, registry and reactive layer that a RunContext refers to. The context keeps
// references to the last two, so it must not outlive the fixture.
class RunFrameTest : public ::testing::Test {
 protected:
  // Only the first half of the pair is kept; the other is dropped at once, as these tests do not
  // look at catalog changes.
  RunFrameTest() : reactive_(catalog::make_change_channel().first) {}

  // An empty `dir` stands for the fixture's own folder; a test passes another path to make the
  // catalog fail to open.
  RunContext context(std::shared_ptr<EventChannel> channel, const std::filesystem::path& dir = {}) {
    return RunContext{runs_, reactive_, dir.empty() ? folder_.path() : dir, std::move(channel)};
  }

  // (kind, status) of the run's row, or none.
  std::optional<std::pair<std::string, std::string>> row_of(const std::string& run_id) {
    // Opens a connection of its own, so it sees what was committed to the database, even when
    // called from inside a running body.
    auto connection = catalog::open_catalog(folder_.path(), reactive_);
    EXPECT_TRUE(connection.has_value());
    // The comparison of the two times is a column too: it yields 1 when they are equal, which is
    // checked below.
    auto select =
        connection->prepare("SELECT kind, status, created_at = updated_at FROM runs WHERE run_id = ?1");
    EXPECT_TRUE(select && select->bind(1, run_id));
    auto row = select->step();
    if (!row || !*row) return std::nullopt;
    EXPECT_EQ(select->column_int64(2), 1) << "the status update must leave updated_at alone";
    return std::pair{*select->column_text(0), *select->column_text(1)};
  }

  TempDir folder_;
  RunRegistry runs_;
  catalog::ReactiveLayer reactive_;
};

// Checks the format with fixed numbers first, then the shape of ids made from the real clock and
// counter.
TEST(RunId, KindMillisecondsAndASharedCounter) {
  EXPECT_EQ(format_run_id(RunKind::sync, 1700000000123, 1), "sync-1700000000123-1");
  // The counter here is the largest 64-bit unsigned value; printed as signed it would come out as
  // -1.
  EXPECT_EQ(format_run_id(RunKind::refresh, 0, 18446744073709551615u), "refresh-0-18446744073709551615");

  std::regex form("(sync|refresh)-([0-9]+)-([0-9]+)");
  std::smatch first, second;
  std::string a = make_run_id(RunKind::sync);
  std::string b = make_run_id(RunKind::refresh);
  ASSERT_TRUE(std::regex_match(a, first, form));
  ASSERT_TRUE(std::regex_match(b, second, form));
  EXPECT_EQ(first[1], "sync");
  EXPECT_EQ(second[1], "refresh");
  // One counter for both kinds: the next id, whatever its kind, takes the next number.
  EXPECT_EQ(std::stoull(second[3]), std::stoull(first[3]) + 1);
  // Not strictly less: both ids may be made within the same millisecond.
  EXPECT_LE(std::stoll(first[2]), std::stoll(second[2]));
}

// Covers both sides of the lock: a run kept out by another holder, and a run that keeps others
// out.
TEST_F(RunFrameTest, ARunWaitsForTheFolderThenFailsInWords) {
  auto channel = std::make_shared<RecordingChannel>();
  auto ctx = context(channel);
  // Short, because the first run below has to wait this time out in full before it fails.
  ctx.folder_patience = std::chrono::milliseconds(100);
  std::string seen_id;
  {
    // Held to the end of this block, so the first run cannot get the folder and the second one
    // can.
    auto other = SyncFolderLock::take(folder_.path());
    ASSERT_TRUE(other);
    bool ran = false;
    auto result = run_framed<int>(RunKind::sync, ctx, [&](const StartedRun&) -> Outcome<int> {
      ran = true;
      return 1;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "another run is using this sync folder");
    EXPECT_FALSE(ran) << "the body never runs beside another writer";
  }
  // The body holds the folder for as long as it runs.
  auto result = run_framed<int>(RunKind::sync, ctx, [&](const StartedRun& run) -> Outcome<int> {
    seen_id = run.id();
    // A second take fails even from within the same process while the frame holds the lock.
    EXPECT_FALSE(SyncFolderLock::take(folder_.path()));
    return 2;
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(row_of(seen_id), (std::pair<std::string, std::string>{"sync", "completed"}));
  // The lock taken here is a temporary and is released again at the end of the statement.
  EXPECT_TRUE(SyncFolderLock::take(folder_.path())) << "let go when the run ends";
}

// Follows one run from its start to its end, looking at the row and the registry both during the
// body and after it.
TEST_F(RunFrameTest, ACompletedRunIsAnnouncedRecordedAndUnregistered) {
  auto channel = std::make_shared<RecordingChannel>();
  auto ctx = context(channel);
  std::string seen_id;
  auto result = run_framed<int>(RunKind::refresh, ctx, [&](const StartedRun& run) -> Outcome<int> {
    seen_id = run.id();
    // The row is already there when the body starts, since start_run inserts it before it returns.
    EXPECT_EQ(row_of(run.id()), (std::pair<std::string, std::string>{"refresh", "running"}));
    // The cancel only marks the token. The body goes on to return 7, so the run still ends
    // "completed": the status follows the outcome, not the token.
    EXPECT_TRUE(runs_.cancel(run.id())) << "registered while it runs";
    EXPECT_TRUE(run.token().stop_requested()) << "the registry's cancel reaches the run's token";
    emit_runtime_event(channel.get(), SyncCompleteEvent{0, 0, 0});
    return 7;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 7);
  EXPECT_TRUE(seen_id.starts_with("refresh-"));
  EXPECT_EQ(row_of(seen_id), (std::pair<std::string, std::string>{"refresh", "completed"}));
  EXPECT_FALSE(runs_.cancel(seen_id)) << "a finished run is no longer registered";
  // The order matters: runStarted is sent by the frame before the body sends its own event.
  EXPECT_EQ(channel->messages(),
            (std::vector<std::string>{
                R"({"kind":"runStarted","runId":")" + seen_id + R"("})",
                R"({"kind":"syncComplete","failedCount":0,"totalDownloaded":0,"durationMs":0})"}));
}

// Runs one failing body per case and compares both the returned failure and the stored status.
TEST_F(RunFrameTest, TheErrorCodeDecidesTheFinalStatus) {
  struct Case {
    ErrorCode code;
    const char* error;
    const char* status;
  };
  // The first and last rows carry the same text under different codes and end differently, which
  // shows that the text plays no part.
  const Case cases[] = {
      {ErrorCode::cancelled, "cancelled", "cancelled"},
      {ErrorCode::auth_failed, "Login failed: invalid email or password", "failed"},
      {ErrorCode::credentials_missing, "credentials_unavailable: no entry", "failed"},
      {ErrorCode::pipeline_error, "disk full", "failed"},
      {ErrorCode::pipeline_error, "cancelled", "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto ctx = context(std::make_shared<RecordingChannel>());
    std::string id;
    auto result = run_framed<int>(RunKind::sync, ctx, [&](const StartedRun& run) -> Outcome<int> {
      id = run.id();
      return fail(c.code, c.error);
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (Failure{c.code, c.error})) << "the error passes through unchanged";
    EXPECT_EQ(row_of(id), (std::pair<std::string, std::string>{"sync", c.status}));
  }
}

TEST_F(RunFrameTest, ACatalogThatCannotOpenFailsTheStartWithNothingLeftBehind) {
  // A file where the sync folder should be: the metadata folder cannot be made.
  auto not_a_folder = folder_.path() / "file";
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream(not_a_folder) << "x";
  auto channel = std::make_shared<RecordingChannel>();
  auto ctx = context(channel, not_a_folder);
  bool body_ran = false;
  auto result = run_framed<int>(RunKind::sync, ctx, [&](const StartedRun&) -> Outcome<int> {
    body_ran = true;
    return 1;
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::pipeline_error);
  EXPECT_FALSE(body_ran);
  // No runStarted either: the event is sent only after the row has been inserted.
  EXPECT_TRUE(channel->messages().empty());
}

// A channel that refuses its messages must not change the run's result or its stored status.
TEST_F(RunFrameTest, WithThePageGoneTheRunStillCompletesAndEachLostEventIsLogged) {
  LogCapture log;
  auto ctx = context(std::make_shared<RecordingChannel>(/*gone=*/true));
  std::string id;
  auto result = run_framed<int>(RunKind::sync, ctx, [&](const StartedRun& run) -> Outcome<int> {
    id = run.id();
    emit_runtime_event(ctx.channel.get(), PhaseChangedEvent{PipelinePhase::downloading});
    return 0;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(row_of(id), (std::pair<std::string, std::string>{"sync", "completed"}));
  // Two lines for two events: runStarted from the frame and the phase change from the body.
  EXPECT_EQ(log.lines(log::Level::warn),
            (std::vector<std::string>(2,
                                      "[event] failed to send event to frontend channel: "
                                      "the page has gone away")));
}

// Breaks the catalog between the start and the end of a run, so that only the final write fails.
TEST_F(RunFrameTest, AFinalisationThatCannotWriteIsLoggedAndTheOutcomeStands) {
  LogCapture log;
  auto ctx = context(std::make_shared<RecordingChannel>());
  std::string id;
  auto result = run_framed<int>(RunKind::refresh, ctx, [&](const StartedRun& run) -> Outcome<int> {
    id = run.id();
    // The catalog goes away under the run: the metadata folder becomes a file.
    std::filesystem::remove_all(folder_.path() / ".qb");
    // The row was inserted before this point, so the start succeeded and the run is already under
    // way.
    std::ofstream(folder_.path() / ".qb") << "x";
    return cancelled();
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "cancelled");
  auto lines = log.lines(log::Level::warn);
  // One line only: once the catalog fails to open, finalize_run returns without trying the update.
  // The start logged nothing, as this channel accepts its event.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[refresh] failed to open catalog to finalize run " + id + ": "))
      << lines[0];
  // Unregistering comes before the catalog is opened, so the failure there does not keep the run
  // in the registry.
  EXPECT_FALSE(runs_.cancel(id));
}

}  // namespace
}  // namespace qb::sync
