#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"

namespace qb::testing {

// The log records written, from any thread, while it lives: it is the process's log sink until it
// goes (the level limit is left as it is).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages of the records of `level`, in order.
  std::vector<std::string> lines(log::Level level);

 private:
  std::mutex mutex_;
  std::vector<std::pair<log::Level, std::string>> records_;
};

}  // namespace qb::testing
