/*
 * Drops records above an atomic level and hands the rest to one replaceable sink under a mutex.
 */
#include "core/log.hpp"

#include <atomic>
#include <mutex>

namespace qb::log {
namespace {

std::atomic<int> g_max_level{static_cast<int>(Level::warn)};
std::mutex g_sink_mutex;
Sink g_sink;

}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level)); }

bool enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // Held through the sink call, so calls never overlap and a sink must not log an enabled record
  // itself.
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) g_sink(level, target, message);
}

}  // namespace qb::log
