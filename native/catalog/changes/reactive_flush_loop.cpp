/*
 * Gathers change batches from the channel and announces them together once a fixed time has passed
 * since the first. The loop alternates between two states: without a deadline it blocks until a
 * message comes, with one it waits no longer than that. `handle` adds a batch to the window and
 * resolves at once on other messages; resolving takes the window's content, which clears the
 * deadline and returns the loop to the first state. The window is local to the loop and used by
 * its thread alone, so it needs no lock.
 */
#include "catalog/changes/reactive_flush_loop.hpp"

#include <utility>
#include <variant>

#include "core/log.hpp"

namespace qb::catalog {

namespace {

// One catalog, however its path was spelled: repeated separators already compare equal, and "."
// elements inside the path are dropped. ".." is kept, as it may not name the same folder.
std::filesystem::path comparable_path(const std::filesystem::path& path) {
  std::filesystem::path out;
  bool first = true;
  for (const auto& part : path) {
    // "/a/./b/" becomes "/a/b", as a trailing separator shows up as an empty element. The first
    // element is kept, so "." does not turn into an empty path.
    if (!first && (part == "." || part.empty())) continue;
    out /= part;
    first = false;
  }
  return out;
}

}  // namespace

void GatheringWindow::add(ChangeBatch batch, Clock::time_point now) {
  // Two spellings of one path share an entry, so the catalog is opened once per window.
  merge_changed_rows(changes_[comparable_path(batch.db_path)], std::move(batch.changes));
  // With a length of 50 ms, batches at 0, 30 and 45 ms are all announced at 50 ms.
  if (!deadline_) deadline_ = now + length_;
}

ChangeWindow GatheringWindow::take() {
  // Cleared together with the changes; a deadline left behind would cut the next window short.
  deadline_.reset();
  return std::exchange(changes_, ChangeWindow{});
}

namespace {

enum class Next { gather, stop };

void resolve(GatheringWindow& window, EventEmitter& emitter) {
  ChangeWindow changes = window.take();
  if (changes.empty()) return;
  log::debug("qb::catalog::reactive", [&] {
    std::size_t rows = 0;
    for (const auto& [path, rowids] : changes) rows += count_changed_rows(rowids);
    return "[reactive] resolving " + std::to_string(rows) + " changed rows";
  });
  resolve_invalidation_targets(changes, emitter);
}

Next handle(ReactiveMessage message, GatheringWindow& window, EventEmitter& emitter) {
  if (auto* batch = std::get_if<ChangeBatch>(&message)) {
    window.add(std::move(*batch), GatheringWindow::Clock::now());
    return Next::gather;
  }
  // A flush or a shutdown: what is pending goes out before the loop stops.
  resolve(window, emitter);
  return std::holds_alternative<ReactiveShutdown>(message) ? Next::stop : Next::gather;
}

}  // namespace

void reactive_flush_loop(ChangeReceiver& receiver, EventEmitter& emitter,
                         std::chrono::milliseconds window_length) {
  GatheringWindow window(window_length);
  for (;;) {
    const auto deadline = window.deadline();
    if (!deadline) {
      auto message = receiver.receive();
      if (!message) return;  // every sender is gone and nothing is pending
      if (handle(std::move(*message), window, emitter) == Next::stop) return;
      continue;
    }
    // Checked before waiting, so that a steady stream of messages cannot put off the announcement.
    if (GatheringWindow::Clock::now() >= *deadline) {
      resolve(window, emitter);
      continue;
    }
    auto received = receiver.receive_until(*deadline);
    switch (received.outcome) {
      case ChangeReceiver::WaitOutcome::timed_out:
        resolve(window, emitter);
        break;
      case ChangeReceiver::WaitOutcome::closed:
        // No further batch can come, so the pending ones go out now instead of at the deadline.
        resolve(window, emitter);
        return;
      case ChangeReceiver::WaitOutcome::message:
        if (handle(std::move(*received.message), window, emitter) == Next::stop) return;
        break;
    }
  }
}

void spawn_reactive_flush_loop(ChangeReceiver receiver, std::shared_ptr<EventEmitter> emitter,
                               Runtime& runtime) {
  // The pool takes copyable tasks; the receiver moves in behind a shared pointer.
  auto owned = std::make_shared<ChangeReceiver>(std::move(receiver));
  // The task shares ownership of the receiver and the emitter, so the references passed to the
  // loop stay valid until it returns. The loop holds its thread while it waits, hence the blocking
  // pool.
  runtime.spawn_blocking([owned, emitter = std::move(emitter)] {
    reactive_flush_loop(*owned, *emitter);
    log::debug("qb::catalog::reactive", [] { return "[reactive] forwarder ended"; });
  });
}

}  // namespace qb::catalog
