/*
 * Builds run ids from the kind, the wall clock and a process-wide counter, with the formatting
 * kept apart so it can be called with fixed numbers.
 */
#include "sync/run_id.hpp"

#include <atomic>
#include <chrono>

namespace qb::sync {

namespace {

// fetch_add returns the value before the addition, so starting at 1 makes the first id end in
// "-1".
std::atomic<std::uint64_t> g_run_counter{1};

std::int64_t unix_millis_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Keeps a minus sign out of the id, where "-" separates the pieces.
  if (since_epoch.count() < 0) return 0;  // a clock before 1970
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace

std::string_view run_kind_text(RunKind kind) { return kind == RunKind::sync ? "sync" : "refresh"; }

std::string format_run_id(RunKind kind, std::int64_t unix_ms, std::uint64_t counter) {
  return std::string(run_kind_text(kind)) + "-" + std::to_string(unix_ms) + "-" + std::to_string(counter);
}

std::string make_run_id(RunKind kind) {
  auto millis = unix_millis_now();
  return format_run_id(kind, millis, g_run_counter.fetch_add(1));
}

}  // namespace qb::sync
