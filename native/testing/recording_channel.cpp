/*
 * Keeps each message under the mutex, then passes it on parsed.
 */
#include "testing/recording_channel.hpp"

#include <utility>

namespace qb::testing {

Status RecordingChannel::send(std::string payload_json) {
  if (gone_) return fail("the page has gone away");
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(payload_json);
  }
  // The mutex is released by now, so the callback may call `messages()`.
  if (on_message) on_message(Json::parse(payload_json));
  return {};
}

std::vector<std::string> RecordingChannel::messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace qb::testing
