#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

namespace qb::catalog {

// Rows that writes touched, grouped by table name: each (table, rowid) pair at most once.
using ChangedRows = std::map<std::string, std::unordered_set<std::int64_t>, std::less<>>;

// Adds every pair of `from` to `into`.
void merge_changed_rows(ChangedRows& into, ChangedRows&& from);
std::size_t count_changed_rows(const ChangedRows& rows);

// The rows of one committed transaction of one writing connection.
struct ChangeBatch {
  std::filesystem::path db_path;  // the catalog file, as the connection was opened on it
  ChangedRows changes;
};

// Ends the forwarder's gathering window at once.
struct ReactiveFlush {};
// Makes the forwarder announce what is pending and end.
struct ReactiveShutdown {};

using ReactiveMessage = std::variant<ChangeBatch, ReactiveFlush, ReactiveShutdown>;

namespace detail {
struct ChangeChannelState;
}

class ChangeReceiver;

// A sending end of the change channel. Copies are independent senders; the channel closes for the
// receiver once every sender is gone. Sending never blocks.
class ChangeSender {
 public:
  ChangeSender() = default;
  ChangeSender(const ChangeSender& other);
  ChangeSender& operator=(const ChangeSender& other);
  ChangeSender(ChangeSender&& other) noexcept;
  ChangeSender& operator=(ChangeSender&& other) noexcept;
  ~ChangeSender();

  // False when the receiving end is gone (the message is dropped).
  bool send(ReactiveMessage message) const;

 private:
  friend std::pair<ChangeSender, ChangeReceiver> make_change_channel();
  explicit ChangeSender(std::shared_ptr<detail::ChangeChannelState> state);
  void release();

  std::shared_ptr<detail::ChangeChannelState> state_;
};

// The one receiving end of the change channel: first in, first out.
class ChangeReceiver {
 public:
  ChangeReceiver() = default;
  ChangeReceiver(ChangeReceiver&&) noexcept = default;
  ChangeReceiver& operator=(ChangeReceiver&& other) noexcept;
  ChangeReceiver(const ChangeReceiver&) = delete;
  ChangeReceiver& operator=(const ChangeReceiver&) = delete;
  ~ChangeReceiver();

  // Waits for the next message; none once the channel is empty and every sender is gone.
  std::optional<ReactiveMessage> receive();

  enum class WaitOutcome { message, timed_out, closed };
  struct Received {
    WaitOutcome outcome;
    std::optional<ReactiveMessage> message;
  };
  // Like `receive`, but gives up at `deadline`.
  Received receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  friend std::pair<ChangeSender, ChangeReceiver> make_change_channel();
  explicit ChangeReceiver(std::shared_ptr<detail::ChangeChannelState> state) : state_(std::move(state)) {}
  void release();

  std::shared_ptr<detail::ChangeChannelState> state_;
};

// An unbounded channel with any number of senders and one receiver.
std::pair<ChangeSender, ChangeReceiver> make_change_channel();

}  // namespace qb::catalog
