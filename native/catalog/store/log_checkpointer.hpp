#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Copies a catalog's write-ahead log into the catalog file on a thread and connection of its own,
// so that a long writer is not held up by the copy and by the two flushes to disk that end it.
// It never waits for anyone and nobody waits for it (SQLite's passive checkpoint): the writer
// keeps appending to the log meanwhile and readers read on. Dropping it lets a copy under way
// finish first.
class LogCheckpointer {
 public:
  static Result<std::unique_ptr<LogCheckpointer>> start(const std::filesystem::path& db_file);
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // Asks for the log to be copied; asks made while a copy runs are answered by one more copy.
  void request();
  // Waits until no copy runs and none is asked for.
  void wait_idle() const;

 private:
  explicit LogCheckpointer(CatalogConnection connection) : connection_(std::move(connection)) {}
  void run(const std::stop_token& stop);

  CatalogConnection connection_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  bool requested_ = false;
  bool running_ = false;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace qb::catalog
