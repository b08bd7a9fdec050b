/*
 * Installs a sink that stores the level and message of each record under a mutex, and picks them
 * out by level on request.
 */
#include "testing/log_capture.hpp"

namespace qb::testing {

LogCapture::LogCapture() {
  log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
    std::lock_guard lock(mutex_);
    records_.emplace_back(level, std::string(message));
  });
}

// The sink holds `this`, so it goes before the members.
LogCapture::~LogCapture() { log::set_sink(nullptr); }

std::vector<std::string> LogCapture::lines(log::Level level) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [record_level, message] : records_) {
    if (record_level == level) out.push_back(message);
  }
  return out;
}

}  // namespace qb::testing
