#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::testing {

// A page's channel that keeps every message sent to it, from any thread; or, made gone, one whose
// page went away and refuses every message.
class RecordingChannel : public EventChannel {
 public:
  explicit RecordingChannel(bool gone = false) : gone_(gone) {}

  Status send(std::string payload_json) override;
  std::vector<std::string> messages();

  // Called with each message, parsed, after it is kept; set before the first message.
  std::function<void(const Json&)> on_message;

 private:
  std::mutex mutex_;
  const bool gone_;
  std::vector<std::string> messages_;
};

}  // namespace qb::testing
