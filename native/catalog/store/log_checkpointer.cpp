#include "catalog/store/log_checkpointer.hpp"

#include <utility>

namespace qb::catalog {

Result<std::unique_ptr<LogCheckpointer>> LogCheckpointer::start(const std::filesystem::path& db_file) {
  auto connection = CatalogConnection::open_file(db_file, ConnectionKind::writing);
  if (!connection) return fail(std::move(connection.error()));
  // A connection finds the log when it first reads; until then it has nothing to checkpoint.
  if (auto ok = connection->execute("SELECT COUNT(*) FROM sqlite_schema"); !ok)
    return fail(std::move(ok.error()));
  std::unique_ptr<LogCheckpointer> checkpointer(new LogCheckpointer(std::move(*connection)));
  checkpointer->thread_ =
      std::jthread([raw = checkpointer.get()](const std::stop_token& stop) { raw->run(stop); });
  return checkpointer;
}

LogCheckpointer::~LogCheckpointer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void LogCheckpointer::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

void LogCheckpointer::wait_idle() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !requested_ && !running_; });
}

void LogCheckpointer::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!changed_.wait(lock, stop, [this] { return requested_; })) return;
    requested_ = false;
    running_ = true;
    lock.unlock();
    // A copy that cannot be made now (another one runs, the file is locked, the disk fails) is
    // simply not made: the log stays whole and a later copy or the next writer's catches up.
    (void)sqlite3_wal_checkpoint_v2(connection_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                    nullptr);
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace qb::catalog
