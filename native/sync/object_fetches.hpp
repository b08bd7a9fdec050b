#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "catalog/index/fetched_object.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "sync/library_listing.hpp"
#include "sync/run_cancelled.hpp"

namespace qb::sync {

// Fetches one object. `abort` is cancelled when the refresh ends before the fetch does; the
// fetch then drops its requests and its result is discarded.
using ObjectFetcher = std::function<Result<catalog::FetchedObject>(const LibraryPreviewItem& item,
                                                                   const CancellationToken& abort)>;

// The finished fetch of one object: its object, its error text, or the text of a fetch that
// ended abnormally (threw) instead of returning.
struct FetchOutcome {
  enum class Kind { fetched, failed, ended_abnormally };
  Kind kind = Kind::failed;
  std::optional<catalog::FetchedObject> object;
  std::string error;
};

struct AllFetchesTaken {};

// The object fetches of one refresh, all started at once and run at most `in_flight` at a time,
// whose results the refresh's own task takes one at a time in the order they finish.
//
// A slot is given back when the refresh takes a result, not when the fetch finishes: a fetch
// that is done waits with its object until the refresh has taken it. So at most `in_flight`
// objects are fetched or waiting, plus the one being written, however slow the writes are.
// Dropping the set stops every unfinished fetch (their requests are abandoned) and waits for them.
class ObjectFetches {
 public:
  static constexpr std::size_t kInFlight = 6;

  ObjectFetches(std::vector<LibraryPreviewItem> items, ObjectFetcher fetch,
                std::size_t in_flight = kInFlight);
  ~ObjectFetches();
  ObjectFetches(const ObjectFetches&) = delete;
  ObjectFetches& operator=(const ObjectFetches&) = delete;

  // The next finished fetch, the mark that every result has been taken, or the run's
  // cancellation, whichever comes first; when both a result (or the end) and the cancellation
  // are ready, a coin decides, so neither always wins.
  std::variant<FetchOutcome, AllFetchesTaken, RunCancelled> next(const CancellationToken& run);

  // Whether next() would answer without waiting for a fetch.
  bool result_ready();

 private:
  void work();

  ObjectFetcher fetch_;
  std::vector<LibraryPreviewItem> items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_item_ = 0;
  std::size_t free_slots_;
  std::size_t untaken_;
  std::deque<FetchOutcome> finished_;
  CancellationSource abort_;
  std::minstd_rand coin_{std::random_device{}()};
  std::vector<std::jthread> workers_;
};

}  // namespace qb::sync
