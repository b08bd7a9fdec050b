/*
 * Gathers downloaded files, and the entries read from their zip archives, and writes both to the
 * catalog in shared transactions. A file goes from add() through files_ to commit(); an archive's
 * entries go from a listing job into the Inbox and are taken by a later commit() or by close().
 * The jobs touch only the Inbox, under its mutex. The other members have no lock, so calls on a
 * recorder must not overlap.
 */
#include "sync/sync_recorder.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "catalog/store/synced_file_store.hpp"
#include "catalog/store/transaction.hpp"
#include "core/log.hpp"
#include "sync/archive_contents.hpp"
#include "sync/archive_listing.hpp"

namespace qb::sync {
namespace {

constexpr std::string_view kRecorderLog = "sync";

struct Listed {
  ArchiveTask task;
  ArchiveEntryList entries;
};

void warn_listing(std::string_view what, const std::string& subject, const std::string& error) {
  log::warn(kRecorderLog, "[enrichment] failed to " + std::string(what) + " " + subject + ": " + error);
}

// Inside the caller's transaction; a listing that cannot be written is left to the back-fill.
void write_listings(const catalog::CatalogConnection& connection, const std::vector<Listed>& listed) {
  if (listed.empty()) return;
  auto writer = ArchiveContentsWriter::prepare(connection);
  if (!writer) {
    log::warn(kRecorderLog, "[enrichment] failed to prepare the listings' writes: " + writer.error());
    return;
  }
  // An archive that fails to write is logged and the loop goes on, so it does not cost the others
  // their listings.
  for (const auto& archive : listed) {
    if (auto stored = writer->write(archive.task.object_id, archive.task.file_name, archive.entries); !stored)
      warn_listing("update contents for", archive.task.file_name, stored.error());
  }
}

}  // namespace

// Where listings, which run on other threads, hand their entries to the run's next batch.
struct SyncRecorder::Inbox {
  mutable std::mutex mutex;
  std::condition_variable ended;
  // Lowered under the same lock that adds to `done`, so at zero every listing that succeeded is
  // already there.
  std::size_t running = 0;
  std::vector<Listed> done;
  // Means something only while `done` holds entries; the first job to find `done` empty sets it
  // anew.
  Clock::time_point first_done;
};

SyncRecorder::SyncRecorder(const catalog::CatalogConnection& connection, std::string sync_dir,
                           std::shared_ptr<TaskLimit> listings)
    : connection_(connection),
      sync_dir_(std::move(sync_dir)),
      listings_(std::move(listings)),
      inbox_(std::make_shared<Inbox>()) {}

SyncRecorder::~SyncRecorder() { close(); }

void SyncRecorder::add(const DownloadedFile& file, Clock::time_point now) {
  files_.push_back(file);
  mark_changed(now);
  if (!has_zip_extension(file.path) || !listings_) return;
  {
    // Counted before the job is submitted: a job that ended first would take the count below zero,
    // and an unsigned count would wrap.
    std::lock_guard lock(inbox_->mutex);
    ++inbox_->running;
  }
  // The job holds the inbox by shared pointer and its own copies of the strings, never `this`. The
  // zip is read before the lock is taken, so a slow archive holds up neither the recorder nor
  // other jobs.
  listings_->submit(
      [inbox = inbox_, task = ArchiveTask{file.path, sync_dir_, file.file_name, file.object_id}]() mutable {
        auto entries = list_zip_entries(task.path);
        if (!entries) warn_listing("read zip", task.path, entries.error());
        std::lock_guard lock(inbox->mutex);
        // Lowered for an unreadable zip too, or close() would wait for it forever.
        --inbox->running;
        if (entries) {
          if (inbox->done.empty()) inbox->first_done = Clock::now();
          inbox->done.push_back({std::move(task), std::move(*entries)});
        }
        inbox->ended.notify_all();
      });
}

// Only the first change sets the time: changes at 0 and 40 ms make a batch due at 100 ms, not 140.
void SyncRecorder::mark_changed(Clock::time_point now) {
  if (!waiting_since_) waiting_since_ = now;
}

// The earliest of up to three times: a file waiting since 0 ms and a listing that ended at 30 ms
// give 100 ms. A full batch is not seen here, only by due().
std::optional<SyncRecorder::Clock::time_point> SyncRecorder::due_at() const {
  std::optional<Clock::time_point> at;
  const auto earliest = [&at](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
  if (waiting_since_) earliest(*waiting_since_ + kRecordBatchInterval);
  std::lock_guard lock(inbox_->mutex);
  if (!inbox_->done.empty()) earliest(inbox_->first_done + kRecordBatchInterval);
  // A listing still running wakes nobody when it ends: look again a batch interval later.
  if (inbox_->running > 0) earliest(Clock::now() + kRecordBatchInterval);
  return at;
}

// Running listings do not count, so a caller woken at due_at() may find nothing due and must ask
// again.
bool SyncRecorder::due(Clock::time_point now) const {
  if (files_.size() >= kRecordBatchFiles) return true;
  if (waiting_since_ && now >= *waiting_since_ + kRecordBatchInterval) return true;
  std::lock_guard lock(inbox_->mutex);
  return !inbox_->done.empty() && now >= inbox_->first_done + kRecordBatchInterval;
}

// The batch leaves the recorder before the transaction begins, so a failed commit does not put it
// back. With nothing waiting, `also` still runs and is committed.
Status SyncRecorder::commit(const Also& also) {
  std::vector<DownloadedFile> files = std::move(files_);
  files_.clear();
  waiting_since_.reset();
  std::vector<Listed> listed;
  {
    // Held for the swap alone, so that ending jobs do not wait for the database.
    std::lock_guard lock(inbox_->mutex);
    listed.swap(inbox_->done);
  }
  auto transaction = catalog::Transaction::begin_immediate(connection_);
  if (!transaction) return fail(std::move(transaction.error()));
  std::size_t recorded = 0;
  if (!files.empty()) {
    auto upsert = catalog::SyncedFileUpsert::prepare(connection_);
    if (!upsert) return fail(std::move(upsert.error()));
    for (const auto& file : files) {
      if (auto stored = upsert->run(file.object_id, file.producer, file.file_name, file.path, file.bytes);
          !stored) {
        log::warn(kRecorderLog,
                  "[sync] failed to record synced file " + file.file_name + ": " + stored.error());
      } else {
        ++recorded;
      }
    }
  }
  write_listings(connection_, listed);
  if (also) {
    if (auto written = also(connection_); !written) return written;
  }
  if (auto committed = transaction->commit(); !committed) return committed;
  // Added only after the commit succeeded, so files of a failed batch are not counted.
  recorded_ += recorded;
  return {};
}

// Stores listings only; files still waiting need a commit() before this. After an explicit close
// the destructor's call returns at once.
void SyncRecorder::close() {
  if (closed_) return;
  closed_ = true;
  std::vector<Listed> listed;
  {
    // The run holds the sync folder until it ends: its listings are stored before then.
    std::unique_lock lock(inbox_->mutex);
    // Waiting releases the lock, which the jobs need to deliver. Each ending job notifies, so the
    // count is checked again on every wake.
    inbox_->ended.wait(lock, [&] { return inbox_->running == 0; });
    listed.swap(inbox_->done);
  }
  if (listed.empty()) return;
  auto transaction = catalog::Transaction::begin_immediate(connection_);
  if (!transaction) {
    log::warn(kRecorderLog, "[enrichment] failed to store the last listings: " + transaction.error());
    return;
  }
  write_listings(connection_, listed);
  if (auto committed = transaction->commit(); !committed)
    log::warn(kRecorderLog, "[enrichment] failed to commit the last listings: " + committed.error());
}

}  // namespace qb::sync
