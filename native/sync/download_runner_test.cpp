/*
 * Drives the download runner against a fake marketplace and checks what it reports, in what order
 * and when its requests go out. The fixture logs the time of each request on two clocks: the
 * steady clock, and a hand-moved clock that the runner also measures its pauses on. Tests bring
 * the runner to a known point by waiting for logged requests or begun pauses, then move the clock,
 * open a gate or cancel, so the order of events does not hang on sleeps. Results are then read
 * through `next`, or after a cancellation through `abort` and `next_result`. The last tests check
 * the clamping of request values without a runner.
 */
#include "sync/download_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>

#include "sync/download_test_library.hpp"
#include "sync/file_download.hpp"
#include "sync/web_login.hpp"
#include "testing/hand_clock.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using Clock = std::chrono::steady_clock;
using testing::archive_url;
using testing::fault;

class DownloadRunnerTest : public ::testing::Test {
 protected:
  // The library holds 64 objects because the largest test plans 64 files at once.
  DownloadRunnerTest() : fake_(testing::archive_library(64, 2000)) {
    EXPECT_TRUE(fake_.start());
    fake_.on_request([this](const fake::LoggedRequest& request) {
      // Both lists grow under one lock, so entry i of each is the same request, timed on the two
      // clocks.
      std::lock_guard lock(mutex_);
      arrivals_.emplace_back(request.target, Clock::now());
      paced_arrivals_.emplace_back(request.target, clock_->now());
      arrived_.notify_all();
    });
  }

  // The name sets only the file name and target; object id and URL follow `n`. Thus `planned(1,
  // "same.zip")` and `planned(2, "same.zip")` share a target but ask for /download/1 and
  // /download/2.
  PlannedDownload planned(int n, std::string name = "") {
    if (name.empty()) name = "pack-" + std::to_string(n) + ".zip";
    return {"object-" + std::to_string(n) + "-item",
            "Forge",
            name,
            archive_url(fake_, n),
            dir_.path() / name,
            std::nullopt};
  }

  // The run's token comes from `cancel_`, so stopping that source cancels the runner; a test that
  // needs its own source replaces `run` afterwards.
  DownloadSettings settings(int slots, int retries = 0, std::chrono::milliseconds pause = {}) {
    DownloadSettings s;
    s.client = *build_http_client(5000);
    s.cookie_header = "PHPSESSID=" + fake_.signed_in_session();
    s.run = cancel_.get_token();
    s.slots = slots;
    s.retries = retries;
    s.pause = pause;
    s.clock = clock_;
    return s;
  }

  // Gives the results in the order they finished, not in plan order. A cancellation fails the test
  // and also ends the loop, since `next` puts it before the end of the files and the loop would
  // otherwise not finish.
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
    // Copied under the lock, as requests may still be arriving while the test reads the list.
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

  // The arrivals on the runner's clock, which moves only when the test moves it.
  std::vector<std::pair<std::string, Clock::time_point>> paced_arrivals() {
    std::lock_guard lock(mutex_);
    return paced_arrivals_;
  }

  // Blocks until `count` requests whose target starts with one of `prefixes` have arrived.
  void wait_for_arrivals(std::size_t count, std::initializer_list<std::string_view> prefixes = {"/"}) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] {
      // Counted afresh from the whole log at each wake, so requests that came before the call
      // count too.
      std::size_t seen = 0;
      for (const auto& [target, at] : arrivals_) {
        for (auto prefix : prefixes) {
          if (target.starts_with(prefix)) {
            ++seen;
            // A request counts once even if several prefixes match it.
            break;
          }
        }
      }
      return seen >= count;
    });
  }

  qb::testing::TempDir dir_;
  fake::FakeMarketplace fake_;
  CancellationSource cancel_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, Clock::time_point>> arrivals_;
  std::vector<std::pair<std::string, Clock::time_point>> paced_arrivals_;
  std::shared_ptr<qb::testing::HandClock> clock_ = std::make_shared<qb::testing::HandClock>();
};

TEST_F(DownloadRunnerTest, RetriesAtOnceThenReportsTheObjectAndTheLastError) {
  // The fault meets every attempt, so two retries make 1 + 2 = 3 requests. With one slot the
  // failed file's result comes first, in plan order.
  fake_.add_fault("/download/1", fault("status:404"));
  DownloadRunner runner({planned(1), planned(2)}, settings(1, 2));
  auto results = all(runner);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<DownloadFailed>(results[0]));
  EXPECT_EQ(std::get<DownloadFailed>(results[0]).text, "object-1-item: HTTP 404 Not Found");
  EXPECT_FALSE(std::get<DownloadFailed>(results[0]).run_cancelled);
  EXPECT_TRUE(std::holds_alternative<DownloadedFile>(results[1]));
  EXPECT_EQ(fake_.requests_to("/download/1").size(), 3u);
}

TEST_F(DownloadRunnerTest, ASlotIsHeldThroughThePause) {
  DownloadRunner runner({planned(1), planned(2), planned(3)}, settings(1, 0, std::chrono::milliseconds(300)));
  // The clock moves only once a file is in its pause, so the next file could start no sooner.
  for (std::size_t file = 1; file <= 3; ++file) {
    // The count of pauses runs on: round 2 waits for the second pause, which begins only after
    // file 2 was requested. On the hand clock the three requests therefore come at 0, 300 and 600
    // ms from the first.
    clock_->wait_for_pauses(file);
    EXPECT_EQ(arrivals().size(), file) << "no file starts while the slot pauses";
    clock_->advance(std::chrono::milliseconds(300));
  }
  auto results = all(runner);
  ASSERT_EQ(results.size(), 3u);
  const auto times = paced_arrivals();
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[1].second - times[0].second, std::chrono::milliseconds(300));
  EXPECT_GE(times[2].second - times[1].second, std::chrono::milliseconds(300));
}

TEST_F(DownloadRunnerTest, TwoFilesWithOneTargetNeverDownloadAtOnce) {
  // Whichever of the two takes the target first is answered only once the gate opens; with three
  // slots the other would be asked for at once if the target did not keep them apart.
  const qb::testing::TempDir gates("gates");
  const auto gate = gates.path() / "open";
  fake_.add_fault("/download/1", fault("wait:" + gate.string()));
  fake_.add_fault("/download/2", fault("wait:" + gate.string()));
  DownloadRunner runner({planned(1, "same.zip"), planned(2, "same.zip"), planned(3)}, settings(3));
  // Only file 3 can finish here: one of the others waits for the gate and the other for their
  // shared target.
  auto first = runner.next();
  ASSERT_TRUE(std::holds_alternative<DownloadResult>(first));
  const auto* own_target = std::get_if<DownloadedFile>(&std::get<DownloadResult>(first));
  ASSERT_NE(own_target, nullptr);
  EXPECT_EQ(own_target->object_id, "object-3-item") << "a file with a target of its own does not wait";
  // One of the pair must be logged before the gate opens, or both could arrive afterwards and the
  // comparison with `gate_opened` would prove nothing. The "?" ends the number, so that
  // /download/1 does not match /download/10.
  wait_for_arrivals(1, {"/download/1?", "/download/2?"});
  // Read before the gate file exists; read later, it could fall after the second request and fail
  // a correct run.
  const auto gate_opened = Clock::now();
  std::ofstream(gate).put('\n');

  auto results = all(runner);
  // `own_target` points into `first`, so it must not be used after this move.
  results.push_back(std::get<DownloadResult>(std::move(first)));
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results)
    EXPECT_TRUE(std::holds_alternative<DownloadedFile>(r))
        << (std::holds_alternative<DownloadFailed>(r) ? std::get<DownloadFailed>(r).text : "not a failure");
  const auto times = arrivals();
  Clock::time_point first_at, second_at, other_at;
  for (const auto& [target, at] : times) {
    if (target.starts_with("/download/1?")) first_at = at;
    if (target.starts_with("/download/2?")) second_at = at;
    if (target.starts_with("/download/3?")) other_at = at;
  }
  // Either file may win the target, so the later of the two arrivals is the one that had to wait.
  EXPECT_GT(std::max(first_at, second_at), gate_opened) << "the second starts only once the first is done";
  EXPECT_LT(other_at, std::max(first_at, second_at)) << "a file with a target of its own does not wait";
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(is_temporary_download_name(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(DownloadRunnerTest, TheRunsCancellationComesBeforeReadyResultsAndTheEnd) {
  struct Case {
    const char* name;
    int files;
    int pauses_ended;  // by moving the clock
    int taken;         // results taken before the cancel
  };
  // In the first case file 1's result is ready and file 2 is in its pause, so the drain gives 2 -
  // 0 = 2 files. In the second the only file was taken already, so it gives 1 - 1 = 0.
  for (const Case& c : {Case{"a result is ready", 2, 1, 0}, Case{"no file is left", 1, 1, 1}}) {
    SCOPED_TRACE(c.name);
    // Each case has its own source, so the first case's cancel does not reach the second's runner.
    CancellationSource cancel;
    auto s = settings(1, 0, std::chrono::milliseconds(10));
    s.run = cancel.get_token();
    std::vector<PlannedDownload> plan;
    for (int n = 1; n <= c.files; ++n) plan.push_back(planned(n));
    // Both cases share the clock and its count: the first begins two pauses, so the second waits
    // for the third.
    const std::size_t pauses_before = clock_->pauses_begun();
    DownloadRunner runner(std::move(plan), std::move(s));
    for (int i = 1; i <= c.pauses_ended; ++i) {
      clock_->wait_for_pauses(pauses_before + static_cast<std::size_t>(i));
      clock_->advance(std::chrono::milliseconds(10));
    }
    // With one slot, the next file's pause begins only after the last one's result is ready.
    if (c.files > c.pauses_ended)
      clock_->wait_for_pauses(pauses_before + static_cast<std::size_t>(c.pauses_ended) + 1);
    for (int i = 0; i < c.taken; ++i) {
      auto next = runner.next();
      ASSERT_TRUE(std::holds_alternative<DownloadResult>(next));
      EXPECT_TRUE(std::holds_alternative<DownloadedFile>(std::get<DownloadResult>(next)));
    }

    cancel.request_stop();
    EXPECT_TRUE(std::holds_alternative<RunCancelled>(runner.next()));
    // The deadline has already come, yet the cancellation is expected rather than none.
    auto waited = runner.next_until(Clock::now());
    ASSERT_TRUE(waited.has_value());
    EXPECT_TRUE(std::holds_alternative<RunCancelled>(*waited));
    // The drain still has every file that finished.
    runner.abort();
    int drained = 0;
    while (auto r = runner.next_result()) {
      ++drained;
      EXPECT_TRUE(std::holds_alternative<DownloadedFile>(*r));
    }
    EXPECT_EQ(drained, c.files - c.taken);
  }
}

TEST_F(DownloadRunnerTest, CancellingEndsStalledTransfersAtOnceAndKeepsAFileInItsPause) {
  fake_.add_fault("/download/1", fault("times:1"));  // the first file completes
  fake_.add_fault("/download/*", fault("stall:100"));
  std::vector<PlannedDownload> plan;
  for (int n = 1; n <= 64; ++n) plan.push_back(planned(n));
  // One slot per file puts all 64 in progress, so none is left to end as aborted. The 30-second
  // pause is on the hand clock, which is not moved here: only the cancellation can end it.
  DownloadRunner runner(std::move(plan), settings(64, 0, std::chrono::seconds(30)));
  wait_for_arrivals(64);
  clock_->wait_for_pauses(1);  // the first file is in place and in its pause

  // Taken on the steady clock, since the limit below is on the real time that the cancellation and
  // drain take.
  const auto start = Clock::now();
  cancel_.request_stop();
  // The cancellation comes before any result that is ready as well.
  std::vector<DownloadResult> drained;
  while (true) {
    auto next = runner.next();
    if (std::holds_alternative<RunCancelled>(next)) break;
    ASSERT_TRUE(std::holds_alternative<DownloadResult>(next));
    // Kept even though none is expected, so that a wrong order fails on `drained.empty()` and not
    // also on the total of 64.
    drained.push_back(std::get<DownloadResult>(std::move(next)));
  }
  EXPECT_TRUE(drained.empty());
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
      EXPECT_TRUE(std::get<DownloadFailed>(r).run_cancelled);
    }
  }
  EXPECT_EQ(downloaded, 1) << "the file in its pause is complete and still reported";
  // A transfer cut off midway must leave nothing under its target's name.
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
  // One day, an ordinary long pause, and the largest number a request can carry, which as
  // milliseconds is far beyond what a steady clock counting nanoseconds can hold.
  for (const std::int64_t asked : {std::int64_t{86'400'000}, std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(asked);
    const auto pause = clamp_pause(asked);
    // Strictly below the room left, so that now plus the pause is still a valid time point. The
    // lower bound is the smaller of the asked value and ten years: one day must be kept whole,
    // while the largest value may be cut to no less than ten years.
    EXPECT_LT(pause, room);
    // Ten years stand for "as long as asked" well enough.
    EXPECT_GE(pause, std::min(std::chrono::milliseconds(asked), std::chrono::milliseconds(315'360'000'000)));
  }
}

}  // namespace
}  // namespace qb::sync
