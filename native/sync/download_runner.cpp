#include "sync/download_runner.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/log.hpp"
#include "core/signal_stack.hpp"
#include "sync/file_download.hpp"

namespace qb::sync {

int clamp_download_slots(std::int64_t concurrency) {
  return static_cast<int>(std::clamp<std::int64_t>(concurrency, 1, 64));
}

int clamp_retries(std::int64_t retries) {
  return static_cast<int>(std::clamp<std::int64_t>(retries, 0, std::numeric_limits<int>::max()));
}

std::chrono::milliseconds clamp_pause(std::int64_t pause_ms) {
  // The pause's deadline is taken on the steady clock, whose nanoseconds would overflow for a
  // pause of more than about three centuries and end it at once; a hundred years is as long.
  constexpr std::int64_t kLongest = 100LL * 365 * 24 * 3600 * 1000;
  return std::chrono::milliseconds(std::clamp<std::int64_t>(pause_ms, 0, kLongest));
}

DownloadRunner::DownloadRunner(DownloadPlan plan, DownloadSettings settings)
    : plan_(std::move(plan)), settings_(std::move(settings)) {
  settings_.slots = clamp_download_slots(settings_.slots);
  settings_.retries = std::max(settings_.retries, 0);
  std::vector<std::filesystem::path> targets;
  targets.reserve(plan_.size());
  for (const auto& file : plan_) {
    auto& lock = target_locks_[file.target];
    if (!lock) lock = std::make_shared<std::mutex>();
    targets.push_back(file.target);
  }
  // The run holds the sync folder, and no slot has started: what a killed run left is stale.
  remove_stale_temporaries(targets);
  forward_cancel_.emplace(settings_.run, [this] {
    stop_.request_stop();
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(settings_.slots), plan_.size());
  slots_.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    slots_.emplace_back([this] {
      const AlternateSignalStack signal_stack;  // an overflow here is still reported
      slot_loop();
    });
}

DownloadRunner::~DownloadRunner() {
  abort();
  slots_.clear();  // joins
  forward_cancel_.reset();
}

void DownloadRunner::abort() {
  stop_.request_stop();
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

void DownloadRunner::finish(DownloadResult result) {
  std::lock_guard lock(mutex_);
  finished_.push_back(std::move(result));
  changed_.notify_all();
}

void DownloadRunner::slot_loop() {
  while (true) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      if (next_file_ >= plan_.size()) return;
      index = next_file_++;
    }
    if (stop_.stop_requested() && !settings_.run.stop_requested()) {
      finish(DownloadAborted{});
      continue;
    }
    DownloadResult result;
    try {
      result = download_one(plan_[index]);
    } catch (const std::exception& e) {
      result = DownloadThrew{e.what()};
    } catch (...) {
      result = DownloadThrew{"an exception of unknown type"};
    }
    finish(std::move(result));
  }
}

DownloadResult DownloadRunner::download_one(const PlannedDownload& file) {
  // Names that sanitise alike share a target: one download at a time writes it.
  std::unique_lock target_lock(*target_locks_.at(file.target));
  const FileDownload download{file.file_name, file.url, file.target, settings_.cookie_header,
                              file.expected_size};
  const CancellationToken transfer = stop_.get_token();
  for (int attempt = 0;; ++attempt) {
    if (settings_.run.stop_requested()) return DownloadFailed::cancelled();
    if (stop_.stop_requested()) return DownloadAborted{};
    auto outcome = download_file(*settings_.client, download, settings_.channel, transfer);
    if (!outcome) {
      // The transfer's token is stopped by the run's cancellation and by this runner's abort alike.
      if (outcome.error().code == ErrorCode::cancelled) {
        if (settings_.run.stop_requested()) return DownloadFailed::cancelled();
        return DownloadAborted{};
      }
      if (attempt < settings_.retries) continue;
      return DownloadFailed{file.object_id + ": " + outcome.error().message, false};
    }
    if (outcome->mismatch) {
      log::warn("sync", "[sync] " + file.object_id + ": " + file.file_name + " arrived with " +
                            std::to_string(outcome->mismatch->actual) + " bytes instead of the listed " +
                            std::to_string(outcome->mismatch->expected) +
                            "; kept and recorded at its real size");
    }
    target_lock.unlock();
    // The slot stays taken through the pause; a cancel or abort ends the pause, and the file,
    // complete and in place, is still reported.
    if (settings_.pause.count() > 0) settings_.clock->pause(transfer, settings_.pause);
    return DownloadedFile{file.object_id, file.producer, file.file_name, file.target.string(),
                          outcome->bytes};
  }
}

DownloadWait DownloadRunner::next() {
  std::optional<DownloadWait> wait;
  while (!wait) wait = next_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
  return std::move(*wait);
}

std::optional<DownloadWait> DownloadRunner::next_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (settings_.run.stop_requested()) return RunCancelled{};
    if (taken_ >= plan_.size()) return NoDownloadLeft{};
    if (!finished_.empty()) {
      auto result = std::move(finished_.front());
      finished_.pop_front();
      ++taken_;
      return result;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<DownloadResult> DownloadRunner::next_result() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !finished_.empty() || taken_ >= plan_.size(); });
  if (finished_.empty()) return std::nullopt;
  auto result = std::move(finished_.front());
  finished_.pop_front();
  ++taken_;
  return result;
}

}  // namespace qb::sync
