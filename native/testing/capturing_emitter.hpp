#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events.hpp"

namespace qb::testing {

// Records every event it is asked to emit, from any thread; tests wait for them.
class CapturingEmitter : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload_json) override;

  // Waits until at least `count` events arrived (or a generous safety limit passed) and returns
  // what arrived.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count);
  std::vector<std::pair<std::string, std::string>> events();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace qb::testing
