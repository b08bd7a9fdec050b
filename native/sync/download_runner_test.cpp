#include "sync/download_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "sync/download_test_library.hpp"
#include "sync/file_download.hpp"
#include "sync/web_login.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using Clock = std::chrono::steady_clock;
using testing::archive_url;
using testing::fault;

class DownloadRunnerTest : public ::testing::Test {
 protected:
  DownloadRunnerTest() : fake_(testing::archive_library(64, 2000)) {
    EXPECT_TRUE(fake_.start());
    fake_.on_request([this](const fake::LoggedRequest& request) {
      std::lock_guard lock(mutex_);
      arrivals_.emplace_back(request.target, Clock::now());
    });
  }

  PlannedDownload planned(int n, std::string name = "") {
    if (name.empty()) name = "pack-" + std::to_string(n) + ".zip";
    return {"object-" + std::to_string(n) + "-item",
            "Forge",
            name,
            archive_url(fake_, n),
            dir_.path() / name,
            std::nullopt};
  }

  DownloadSettings settings(int slots, int retries = 0, std::chrono::milliseconds pause = {}) {
    DownloadSettings s;
    s.client = *build_http_client(5000);
    s.cookie_header = "PHPSESSID=" + fake_.signed_in_session();
    s.run = cancel_.get_token();
    s.slots = slots;
    s.retries = retries;
    s.pause = pause;
    return s;
  }

  static std::vector<DownloadResult> all(DownloadRunner& runner) {
    std::vector<DownloadResult> results;
    while (true) {
      auto next = runner.next();
      if (std::holds_alternative<NoDownloadLeft>(next)) return results;
      EXPECT_FALSE(std::holds_alternative<RunCancelled>(next));
      if (std::holds_alternative<RunCancelled>(next)) return results;
      results.push_back(std::get<DownloadResult>(std::move(next)));
    }
  }

  std::vector<std::pair<std::string, Clock::time_point>> arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

  qb::testing::TempDir dir_;
  fake::FakeMarketplace fake_;
  CancellationSource cancel_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, Clock::time_point>> arrivals_;
};

TEST_F(DownloadRunnerTest, RetriesAtOnceThenReportsTheObjectAndTheLastError) {
  fake_.add_fault("/download/1", fault("status:404"));
  DownloadRunner runner({planned(1), planned(2)}, settings(1, 2));
  auto results = all(runner);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<DownloadFailed>(results[0]));
  EXPECT_EQ(std::get<DownloadFailed>(results[0]).text, "object-1-item: HTTP 404 Not Found");
  EXPECT_TRUE(std::holds_alternative<DownloadedFile>(results[1]));
  EXPECT_EQ(fake_.requests_to("/download/1").size(), 3u);
}

TEST_F(DownloadRunnerTest, ASlotIsHeldThroughThePause) {
  DownloadRunner runner({planned(1), planned(2), planned(3)}, settings(1, 0, std::chrono::milliseconds(300)));
  auto results = all(runner);
  ASSERT_EQ(results.size(), 3u);
  const auto times = arrivals();
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[1].second - times[0].second, std::chrono::milliseconds(300));
  EXPECT_GE(times[2].second - times[1].second, std::chrono::milliseconds(300));
}

TEST_F(DownloadRunnerTest, TwoFilesWithOneTargetNeverDownloadAtOnce) {
  // Both files take a while; with two slots they would overlap if the target did not keep them
  // apart.
  fake_.add_fault("/download/*", fault("latency:150"));
  DownloadRunner runner({planned(1, "same.zip"), planned(2, "same.zip"), planned(3)}, settings(3));
  auto results = all(runner);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results)
    EXPECT_TRUE(std::holds_alternative<DownloadedFile>(r))
        << (std::holds_alternative<DownloadFailed>(r) ? std::get<DownloadFailed>(r).text : "not a failure");
  const auto times = arrivals();
  Clock::time_point first, second, other;
  for (const auto& [target, at] : times) {
    if (target.starts_with("/download/1?")) first = at;
    if (target.starts_with("/download/2?")) second = at;
    if (target.starts_with("/download/3?")) other = at;
  }
  EXPECT_GE(std::chrono::abs(second - first), std::chrono::milliseconds(140));
  // Compared with the held-back file rather than with a fixed allowance, which a loaded machine
  // can overrun.
  EXPECT_LT(other, std::max(first, second)) << "a file with a target of its own does not wait";
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(is_temporary_download_name(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(DownloadRunnerTest, CancellingEndsStalledTransfersAtOnceAndKeepsAFileInItsPause) {
  fake_.add_fault("/download/1", fault("times:1"));  // the first file completes
  fake_.add_fault("/download/*", fault("stall:100"));
  std::vector<PlannedDownload> plan;
  for (int n = 1; n <= 64; ++n) plan.push_back(planned(n));
  DownloadRunner runner(std::move(plan), settings(64, 0, std::chrono::seconds(30)));
  for (int i = 0; i < 3000 && fake_.requests().size() < 64; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const auto start = Clock::now();
  cancel_.request_stop();
  // Results that are ready as well may be taken first; the cancellation comes within them.
  std::vector<DownloadResult> drained;
  while (true) {
    auto next = runner.next();
    if (std::holds_alternative<RunCancelled>(next)) break;
    ASSERT_TRUE(std::holds_alternative<DownloadResult>(next));
    drained.push_back(std::get<DownloadResult>(std::move(next)));
  }
  runner.abort();
  while (auto r = runner.next_result()) drained.push_back(std::move(*r));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_EQ(drained.size(), 64u);
  int downloaded = 0;
  for (const auto& r : drained) {
    if (const auto* file = std::get_if<DownloadedFile>(&r)) {
      ++downloaded;
      EXPECT_EQ(file->object_id, "object-1-item");
    } else {
      ASSERT_TRUE(std::holds_alternative<DownloadFailed>(r));
      EXPECT_EQ(std::get<DownloadFailed>(r).text, "cancelled");
    }
  }
  EXPECT_EQ(downloaded, 1) << "the file in its pause is complete and still reported";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "pack-2.zip"));
}

TEST(DownloadSettingsClamp, RequestValuesAreClamped) {
  EXPECT_EQ(clamp_download_slots(0), 1);
  EXPECT_EQ(clamp_download_slots(-5), 1);
  EXPECT_EQ(clamp_download_slots(64), 64);
  EXPECT_EQ(clamp_download_slots(1000), 64);
  EXPECT_EQ(clamp_retries(-1), 0);
  EXPECT_EQ(clamp_retries(3), 3);
  EXPECT_EQ(clamp_pause(-10), std::chrono::milliseconds(0));
  EXPECT_EQ(clamp_pause(250), std::chrono::milliseconds(250));
}

TEST(DownloadSettingsClamp, TheLongestPauseCanStillBeWaitedFor) {
  // A pause is waited for on the steady clock: one that overflows its deadline ends at once.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max() -
                                                                          Clock::now().time_since_epoch());
  for (const std::int64_t asked : {std::int64_t{86'400'000}, std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(asked);
    const auto pause = clamp_pause(asked);
    EXPECT_LT(pause, room);
    // Ten years stand for "as long as asked" well enough.
    EXPECT_GE(pause, std::min(std::chrono::milliseconds(asked), std::chrono::milliseconds(315'360'000'000)));
  }
}

}  // namespace
}  // namespace qb::sync
