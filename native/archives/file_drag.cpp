/*
 * Posts a drag to the main thread and blocks the calling thread until an outcome arrives or the
 * limit passes. Both sides share the `Outcome`, so it outlives a caller that has given up.
 */
#include "archives/file_drag.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace qb::archives {
namespace {

// The sending end of a one-shot channel: a sender dropped without sending closes it.
struct Outcome {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Result<bool>> value;

  void set(Result<bool> result) {
    std::lock_guard lock(mutex);
    // The first result wins: the sender's destructor also calls `set`, after a normal `send`, and
    // must not overwrite it.
    if (!value) value = std::move(result);
    arrived.notify_all();
  }
};

class Sender {
 public:
  explicit Sender(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  ~Sender() { outcome_->set(fail("drag channel closed")); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  void send(Result<bool> result) { outcome_->set(std::move(result)); }

 private:
  std::shared_ptr<Outcome> outcome_;
};

}  // namespace

Result<bool> drag_file_out(MainThread& main_thread, std::shared_ptr<FileDragSource> drag,
                           const std::string& path, std::chrono::milliseconds limit) {
  auto outcome = std::make_shared<Outcome>();
  {
    // Held by a shared pointer because `std::function` needs copyable callables and `Sender` is
    // not. When the last holder goes, the destructor wakes the waiter.
    auto sender = std::make_shared<Sender>(outcome);
    main_thread.post([drag = std::move(drag), path, sender = std::move(sender)]() mutable {
      drag->start(path,
                  [sender = std::move(sender)](Result<bool> result) { sender->send(std::move(result)); });
    });
  }
  std::unique_lock lock(outcome->mutex);
  if (!outcome->arrived.wait_for(lock, limit, [&] { return outcome->value.has_value(); }))
    return fail("drag did not end in time");
  return *outcome->value;
}

}  // namespace qb::archives
