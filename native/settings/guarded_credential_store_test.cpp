#include "settings/guarded_credential_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "settings/credentials.hpp"

namespace qb::settings {
namespace {

using namespace std::chrono_literals;

// A store that answers as told: at once, with an error, or only once released.
class ScriptedStore final : public CredentialStore {
 public:
  enum class Mode { answer, unreachable, hang };

  Expected<std::string, StoreError> read_secret() override {
    wait_if_hanging();
    if (auto error = failure()) return std::unexpected(*error);
    if (!secret) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
    return *secret;
  }
  Expected<void, StoreError> write_secret(std::string_view value) override {
    wait_if_hanging();
    if (auto error = failure()) return std::unexpected(*error);
    secret = std::string(value);
    return {};
  }
  Expected<void, StoreError> delete_secret() override {
    wait_if_hanging();
    if (auto error = failure()) return std::unexpected(*error);
    if (!secret) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
    secret.reset();
    return {};
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::atomic<Mode> mode{Mode::answer};
  std::atomic<int> calls{0};
  std::optional<std::string> secret;

 private:
  void wait_if_hanging() {
    ++calls;
    if (mode != Mode::hang) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_; });
  }
  std::optional<StoreError> failure() const {
    if (mode == Mode::unreachable) return StoreError{StoreError::Kind::unreachable, "no bus"};
    return std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

struct Guarded {
  Guarded() {
    GuardedCredentialStore::Options options;
    options.deadline = 200ms;
    options.cool_down = 60s;
    options.now = [this] { return now; };
    guarded = std::make_unique<GuardedCredentialStore>(store, options);
  }
  ~Guarded() { store->release(); }
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  GuardedCredentialStore::Clock::time_point now{};
  std::unique_ptr<GuardedCredentialStore> guarded;
};

TEST(GuardedCredentialStore, PassesAnswersThroughWhileTheStoreAnswers) {
  Guarded g;
  EXPECT_EQ(has_credentials(*g.guarded), Result<bool>(false));
  ASSERT_TRUE(store_credentials(*g.guarded, {"a@b.example", "pw"}));
  EXPECT_EQ(g.store->secret.value_or(""), R"({"email":"a@b.example","password":"pw"})");
  EXPECT_EQ(has_credentials(*g.guarded), Result<bool>(true));
  EXPECT_TRUE(delete_credentials(*g.guarded));
  EXPECT_FALSE(g.store->secret);
}

// The first call that finds no store waits at most the deadline; the calls after it in the
// cool-down answer at once without asking, and the store is asked again once it has passed.
TEST(GuardedCredentialStore, AStoreThatHangsOrIsMissingIsRememberedForAWhile) {
  for (auto mode : {ScriptedStore::Mode::hang, ScriptedStore::Mode::unreachable}) {
    SCOPED_TRACE(mode == ScriptedStore::Mode::hang ? "hangs" : "unreachable");
    Guarded g;
    g.store->mode = mode;
    const auto started = std::chrono::steady_clock::now();
    auto first = has_credentials(*g.guarded);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().rfind("keyring_error: credential store unavailable: ", 0), 0u) << first.error();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(has_credentials(*g.guarded));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(g.store->calls, 1);
    auto read = read_stored_credentials(*g.guarded);
    EXPECT_EQ(read.error().rfind("credentials_unavailable: credential store unavailable: ", 0), 0u)
        << read.error();

    // Past the cool-down, and with the store answering again, it is asked again.
    g.store->mode = ScriptedStore::Mode::answer;
    g.store->release();
    g.now += 61s;
    // A hung call may still be on its way back; until then nothing new is asked.
    auto answered = [&] {
      for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (auto has = has_credentials(*g.guarded)) return *has == false;
        std::this_thread::yield();
      }
      return false;
    };
    EXPECT_TRUE(answered());
    EXPECT_EQ(g.store->calls, 2);
  }
}

// A sign-in without "Remember me" stores the pair for one run and deletes it after: with the
// store out of reach that still works, in this process's memory only.
TEST(GuardedCredentialStore, WhileUnavailableASecretIsHeldInMemoryUntilDeleted) {
  Guarded g;
  g.store->mode = ScriptedStore::Mode::unreachable;
  EXPECT_FALSE(has_credentials(*g.guarded));
  ASSERT_TRUE(store_credentials(*g.guarded, {"a@b.example", "pw"}));
  EXPECT_FALSE(g.store->secret) << "nothing reached the store";
  EXPECT_EQ(has_credentials(*g.guarded), Result<bool>(true));
  auto read = read_stored_credentials(*g.guarded);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->password, "pw");
  EXPECT_TRUE(delete_credentials(*g.guarded));
  EXPECT_FALSE(has_credentials(*g.guarded)) << "forgotten, and the store is still unavailable";
}

}  // namespace
}  // namespace qb::settings
