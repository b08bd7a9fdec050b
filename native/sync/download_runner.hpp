#pragma once

// Downloads the files of a plan with a bounded number of slots. Files take the slots in plan
// order; a slot is held through a file's attempts (retried at once) and the pause after it, and
// two files with one target never download at once. The run takes the results one at a time.
// The runner is made by a run that holds the sync folder's lock: at its start it removes the
// temporary files an earlier run left beside its targets.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/cancellation.hpp"
#include "core/error_texts.hpp"
#include "core/events.hpp"
#include "core/pause_clock.hpp"
#include "http/http_client.hpp"
#include "sync/download_plan.hpp"
#include "sync/run_cancelled.hpp"

namespace qb::sync {

struct DownloadSettings {
  std::shared_ptr<http::Client> client;
  std::string cookie_header;
  EventChannel* channel = nullptr;
  CancellationToken run;
  int slots = 1;    // clamped to 1-64
  int retries = 0;  // attempts after the first; negative counts as 0
  std::chrono::milliseconds pause{0};
  // What the pause after a file is measured on.
  std::shared_ptr<PauseClock> clock = steady_pause_clock();
};

// The settings of a sync's request, clamped.
int clamp_download_slots(std::int64_t concurrency);
int clamp_retries(std::int64_t retries);
std::chrono::milliseconds clamp_pause(std::int64_t pause_ms);

// A file downloaded completely and put in place; `bytes` is its real size, which a stale plan may
// not have foreseen (a warn line says so).
struct DownloadedFile {
  std::string object_id;
  std::string producer;
  std::string file_name;
  std::string path;
  std::int64_t bytes = 0;
};

// How one planned file ended: downloaded, failed with a text ("{object id}: {cause}", or
// "cancelled" for a file the run's cancellation stopped), a download that ended by throwing (with
// the exception's text), or aborted.
struct DownloadFailed {
  std::string text;
  // The run was cancelled: the file says nothing of the library.
  bool run_cancelled = false;

  static DownloadFailed cancelled() { return {std::string(kCancelled), true}; }
};
struct DownloadThrew {
  std::string what;
};
struct DownloadAborted {};
using DownloadResult = std::variant<DownloadedFile, DownloadFailed, DownloadThrew, DownloadAborted>;

// What the run's wait gives: a result, no file left, or the run's cancellation.
struct NoDownloadLeft {};
using DownloadWait = std::variant<DownloadResult, NoDownloadLeft, RunCancelled>;

class DownloadRunner {
 public:
  // Starts the downloads at once.
  DownloadRunner(DownloadPlan plan, DownloadSettings settings);
  // Aborts whatever is left and waits for the slots to stop.
  ~DownloadRunner();
  DownloadRunner(const DownloadRunner&) = delete;
  DownloadRunner& operator=(const DownloadRunner&) = delete;

  // The next finished file or the run's cancellation, whichever comes first. The cancellation
  // goes first, even before results that are ready or the end of the files: those are for the
  // drain (`abort`, then `next_result`), which records what finished before the cancel.
  DownloadWait next();
  // The same, giving up at `deadline` with none (a run that records in batches wakes to commit).
  std::optional<DownloadWait> next_until(std::chrono::steady_clock::time_point deadline);
  // The next result without watching the run's token (the drain after a cancellation); none
  // when every file has been taken.
  std::optional<DownloadResult> next_result();
  // Files not started end aborted; transfers stop at once; pauses end.
  void abort();

 private:
  void slot_loop();
  DownloadResult download_one(const PlannedDownload& file);
  void finish(DownloadResult result);

  DownloadPlan plan_;
  DownloadSettings settings_;
  CancellationSource stop_;  // aborts, and is also stopped by the run's cancellation
  std::optional<OnCancel> forward_cancel_;
  std::map<std::filesystem::path, std::shared_ptr<std::mutex>> target_locks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_file_ = 0;
  std::size_t taken_ = 0;
  std::deque<DownloadResult> finished_;
  std::vector<std::jthread> slots_;
};

}  // namespace qb::sync
