#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qb::shell::webview {

// One record on its way to the page.
struct OutgoingRecord {
  // The page load the record belongs to; kAnyPage for global events, which go to whatever page
  // is current.
  std::uint64_t page = 0;
  std::string head;
  std::string body;
};

inline constexpr std::uint64_t kAnyPage = 0;

// The one FIFO through which replies, channel messages and events reach the page. Any thread
// pushes; the main thread drains. Because everything shares one queue, a channel message sent
// before its call's reply is delivered before it.
class Outbox {
 public:
  // `wake` is called (from the pushing thread) when the queue goes from empty to non-empty; it
  // must arrange for `drain` to run on the main thread.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(OutgoingRecord record);

  // Takes every queued record in order, dropping those of an earlier page load than `page`.
  std::vector<OutgoingRecord> drain(std::uint64_t page);

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<OutgoingRecord> queue_;
  bool wake_pending_ = false;
};

}  // namespace qb::shell::webview
