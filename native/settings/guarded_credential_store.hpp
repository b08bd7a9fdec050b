#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "settings/credential_store.hpp"

namespace qb::settings {

// A credential store in front of one that may be missing or hang: without a Secret Service a
// keyring call can wait for the bus's activation timeout (about 25 s) every time.
//
// Each call waits at most `deadline` for the store. A store that did not answer in time, or
// answered that it cannot be reached, is taken as unavailable for `cool_down`: every call in that
// time fails at once with `StoreError::Kind::unavailable` and the first reason, without asking
// it; afterwards it is asked again. While a call to it is still pending, no second one is made.
//
// While the store is unavailable, a secret written is held in this process's memory only (never
// on disk), so that a sign-in without "Remember me" can still serve the run that asked for it;
// reads answer it and a delete forgets it.
class GuardedCredentialStore final : public CredentialStore {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    std::chrono::milliseconds deadline{1500};
    std::chrono::milliseconds cool_down{std::chrono::minutes(2)};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  GuardedCredentialStore(std::shared_ptr<CredentialStore> store, Options options);
  GuardedCredentialStore(std::shared_ptr<CredentialStore> store)
      : GuardedCredentialStore(std::move(store), Options{}) {}

  Expected<std::string, StoreError> read_secret() override;
  Expected<void, StoreError> write_secret(std::string_view secret) override;
  Expected<void, StoreError> delete_secret() override;

 private:
  struct Pending;
  // Runs `call` on the store within the deadline, or fails at once while it is unavailable.
  template <typename T>
  Expected<T, StoreError> ask(std::function<Expected<T, StoreError>(CredentialStore&)> call);
  std::optional<StoreError> unavailable_now();
  void mark_unavailable(const std::string& reason);

  std::shared_ptr<CredentialStore> store_;
  Options options_;
  std::mutex mutex_;
  std::optional<std::string> reason_;  // why the store is taken as unavailable
  Clock::time_point until_{};
  std::shared_ptr<Pending> pending_;  // the call still waiting on the store, if any
  std::optional<std::string> memory_secret_;
};

}  // namespace qb::settings
