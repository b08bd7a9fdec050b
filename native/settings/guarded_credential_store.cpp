/*
 * Puts a deadline and a cool-down in front of another store by running each request on a detached
 * thread. `mutex_` is held through every read, write and delete, so other callers queue behind a
 * waiting one. A timeout or an unreachable answer starts the cool-down, and a write refused for
 * that reason goes to `memory_secret_`, which reads consult first.
 */
#include "settings/guarded_credential_store.hpp"

#include <condition_variable>
#include <thread>

namespace qb::settings {

// A call handed to its own thread; the caller stops waiting at the deadline, the thread ends
// whenever the store answers.
struct GuardedCredentialStore::Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
};

GuardedCredentialStore::GuardedCredentialStore(std::shared_ptr<CredentialStore> store, Options options)
    : store_(std::move(store)), options_(std::move(options)) {}

std::optional<StoreError> GuardedCredentialStore::unavailable_now() {
  if (pending_) {
    std::lock_guard lock(pending_->mutex);
    if (pending_->done) pending_.reset();
  }
  // A call still running blocks new ones even after the cool-down is over.
  if (pending_) return StoreError{StoreError::Kind::unavailable, reason_.value_or("no answer yet")};
  // With a two-minute cool-down begun at 10 s, calls are refused before 130 s and the store is
  // asked again from 130 s on.
  if (reason_ && options_.now() < until_) return StoreError{StoreError::Kind::unavailable, *reason_};
  reason_.reset();
  return std::nullopt;
}

void GuardedCredentialStore::mark_unavailable(const std::string& reason) {
  reason_ = reason;
  until_ = options_.now() + options_.cool_down;
}

template <typename T>
Expected<T, StoreError> GuardedCredentialStore::ask(
    std::function<Expected<T, StoreError>(CredentialStore&)> call) {
  // Called with `mutex_` held: one call to the store at a time.
  if (auto unavailable = unavailable_now()) return std::unexpected(*unavailable);
  auto pending = std::make_shared<Pending>();
  auto result = std::make_shared<std::optional<Expected<T, StoreError>>>();
  // The thread shares ownership of all it uses and does not touch `this`, so an answer after the
  // deadline still has somewhere to go.
  std::thread([store = store_, call = std::move(call), pending, result] {
    auto answer = call(*store);
    std::lock_guard lock(pending->mutex);
    *result = std::move(answer);
    pending->done = true;
    pending->answered.notify_all();
  }).detach();
  std::unique_lock lock(pending->mutex);
  // The predicate also covers an answer given before the wait began, whose notification would be
  // missed.
  if (!pending->answered.wait_for(lock, options_.deadline, [&] { return pending->done; })) {
    lock.unlock();
    pending_ = pending;
    const auto seconds = std::chrono::duration<double>(options_.deadline).count();
    char text[96];
    std::snprintf(text, sizeof text, "the Secret Service did not answer within %.1f s", seconds);
    mark_unavailable(text);
    return std::unexpected(StoreError{StoreError::Kind::unavailable, text});
  }
  auto answer = std::move(**result);
  // Reported as `unavailable`, like a timeout, so that `write_secret` has one kind to test before
  // falling back to memory.
  if (!answer && answer.error().kind == StoreError::Kind::unreachable) {
    mark_unavailable(answer.error().text());
    return std::unexpected(StoreError{StoreError::Kind::unavailable, answer.error().text()});
  }
  return answer;
}

Expected<std::string, StoreError> GuardedCredentialStore::read_secret() {
  std::lock_guard lock(mutex_);
  if (memory_secret_) return *memory_secret_;
  return ask<std::string>([](CredentialStore& store) { return store.read_secret(); });
}

Expected<void, StoreError> GuardedCredentialStore::write_secret(std::string_view secret) {
  std::lock_guard lock(mutex_);
  // The thread may outlive this call, so it needs its own copy and not the caller's view.
  auto written =
      ask<void>([copy = std::string(secret)](CredentialStore& store) { return store.write_secret(copy); });
  // Once the store itself has answered, even with a failure, the copy in memory is dropped.
  if (written || written.error().kind != StoreError::Kind::unavailable) {
    memory_secret_.reset();
    return written;
  }
  memory_secret_ = std::string(secret);
  return {};
}

Expected<void, StoreError> GuardedCredentialStore::delete_secret() {
  std::lock_guard lock(mutex_);
  // Noted before the reset, because the result below depends on it.
  const bool held = memory_secret_.has_value();
  memory_secret_.reset();
  auto deleted = ask<void>([](CredentialStore& store) { return store.delete_secret(); });
  // Forgetting the secret held here is the whole delete while the store is out of reach.
  if (!deleted && held && deleted.error().kind == StoreError::Kind::unavailable) return {};
  return deleted;
}

}  // namespace qb::settings
