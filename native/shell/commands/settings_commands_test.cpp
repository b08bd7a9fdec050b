// The configuration, credentials and sync-folder commands as the page calls them: through the
// dispatcher, against a private HOME.

#include "shell/commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "settings/scoped_test_home.hpp"
#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"
#include "testing/command_calls.hpp"

namespace qb::shell {
namespace {

using settings::testing::ScopedEnv;
using settings::testing::ScopedTestHome;

// Members are built in declaration order, so the private home is in place before the state exists
// and is taken down last; runtime_ likewise outlives state_ and dispatcher_. The constructor body
// runs after dispatcher_ was made, yet its changes reach the commands because dispatcher and
// fixture share one AppState.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest()
      : runtime_(std::make_shared<Runtime>(2)), state_(testing::make_test_app_state(*runtime_)) {
    // Must come before the store below is put in: this call installs the Secret Service entry and
    // would otherwise replace the in-memory one.
    use_system_settings(*state_);
    // The Secret Service itself is tested against a real keyring elsewhere.
    state_->credentials = std::make_shared<testing::InMemoryCredentialStore>();
    sync_dir_ = (home_.root() / "Library").string();
    // The folder has to exist on disk, since the folder checks refuse a configured folder that is
    // gone.
    std::filesystem::create_directories(sync_dir_);
  }

  // "ok:" or "err:" followed by the JSON the page receives.
  std::string call(const std::string& command, const std::string& args) {
    return qb::testing::answer_text(qb::testing::call_and_wait(dispatcher_, command, Json::parse(args)));
  }

  std::string config_args(const std::string& sync_dir, int concurrency = 6) {
    return R"({"config":{"version":1,"credentials":null,"syncDir":)" + quote(sync_dir) +
           R"(,"concurrency":)" + std::to_string(concurrency) +
           R"(,"retries":3,"requestTimeoutMs":25000,"archiveJitterMs":0,"telemetryConsent":"granted","clearCacheOnExit":false}})";
  }

  ScopedTestHome home_;
  std::shared_ptr<Runtime> runtime_;
  std::shared_ptr<AppState> state_;
  Dispatcher dispatcher_{state_};
  std::string sync_dir_;
};

TEST_F(SettingsCommandsTest, ConfigurationRoundTripsWithTheLimitsApplied) {
  EXPECT_EQ(call("config_exists", "{}"), "ok:false");
  EXPECT_EQ(call("read_app_config", "{}"), "ok:null");
  // 99 goes in and 6 comes back in the read below, while retries 3 and the 25000 ms timeout return
  // as written.
  EXPECT_EQ(call("write_app_config", config_args(sync_dir_, 99)), "ok:null");
  EXPECT_EQ(call("config_exists", "{}"), "ok:true");
  EXPECT_EQ(
      call("read_app_config", "{}"),
      R"(ok:{"version":1,"credentials":null,"syncDir":)" + quote(sync_dir_) +
          R"(,"concurrency":6,"retries":3,"requestTimeoutMs":25000,"archiveJitterMs":0,"telemetryConsent":"granted","clearCacheOnExit":false})");
}

TEST_F(SettingsCommandsTest, WithoutHomeTheConfigurationCommandsFail) {
  // Takes HOME away until the test ends; even config_exists then answers an error rather than
  // false.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(call("config_exists", "{}"), R"(err:"cannot_determine_home_dir")");
  EXPECT_EQ(call("read_app_config", "{}"), R"(err:"cannot_determine_home_dir")");
  EXPECT_EQ(call("write_app_config", config_args(sync_dir_)), R"(err:"cannot_determine_home_dir")");
}

TEST_F(SettingsCommandsTest, FolderCommandsUseTheConfiguredFolder) {
  const std::string other = (home_.root() / "Other").string();
  std::filesystem::create_directories(other);
  ASSERT_EQ(call("write_app_config", config_args(sync_dir_)), "ok:null");

  // A trailing slash still names the configured folder.
  EXPECT_EQ(call("startup_validate", R"({"syncDir":)" + quote(sync_dir_ + "/") + "}"),
            R"(ok:{"ready":true,"reason":null})");
  EXPECT_EQ(call("startup_validate", R"({"syncDir":)" + quote(other) + "}"),
            R"(ok:{"ready":false,"reason":"sync_dir_mismatch"})");
  // Two spaces count as no folder at all, which is told apart from a wrong one.
  EXPECT_EQ(call("startup_validate", R"({"syncDir":"  "})"),
            R"(ok:{"ready":false,"reason":"missing_sync_dir"})");
  // The folder is accepted here, and false says that no such run was cancelled; for the other
  // folder the refusal comes first, as an error.
  EXPECT_EQ(call("cancel_run", R"({"syncDir":)" + quote(sync_dir_) + R"(,"runId":"sync-1-1"})"), "ok:false");
  EXPECT_EQ(call("cancel_run", R"({"syncDir":)" + quote(other) + R"(,"runId":"sync-1-1"})"),
            R"(err:"unauthorized_sync_dir")");

  // The configuration still names this folder, but authorization also needs it on disk.
  // std::filesystem::remove takes only an empty directory, so nothing may have been written into
  // it before.
  std::filesystem::remove(sync_dir_);
  EXPECT_EQ(call("startup_validate", R"({"syncDir":)" + quote(sync_dir_) + "}"),
            R"(ok:{"ready":false,"reason":"sync_dir_missing"})");
  EXPECT_EQ(call("cancel_run", R"({"syncDir":)" + quote(sync_dir_) + R"(,"runId":"sync-1-1"})"),
            R"(err:"unauthorized_sync_dir")");
}

TEST_F(SettingsCommandsTest, CredentialsCommands) {
  EXPECT_EQ(call("has_credentials", "{}"), "ok:false");
  // Deleting when nothing is stored succeeds.
  EXPECT_EQ(call("delete_credentials", "{}"), "ok:null");
  EXPECT_EQ(call("store_credentials", R"({"credentials":{"email":"a@b.example","password":"pw"}})"),
            "ok:null");
  EXPECT_EQ(call("has_credentials", "{}"), "ok:true");
  EXPECT_EQ(call("delete_credentials", "{}"), "ok:null");
  EXPECT_EQ(call("has_credentials", "{}"), "ok:false");

  // Swapping the pointer is enough, as the commands read the store from the shared state; the
  // store's own text ends up behind the keyring_error prefix.
  state_->credentials = std::make_shared<testing::UnreachableCredentialStore>("no credential store");
  EXPECT_EQ(call("has_credentials", "{}"),
            R"(err:"keyring_error: Couldn't access platform secure storage: no credential store")");
}

}  // namespace
}  // namespace qb::shell
