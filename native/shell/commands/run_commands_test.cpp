/*
 * Checks cancelling against a real run registry: a run registered under an id hands out a token,
 * and the token shows whether a cancel reached it. The fixture accepts only the folder "/library".
 */
#include "shell/commands/run_commands.hpp"

#include <gtest/gtest.h>

#include "shell/testing/test_app_state.hpp"
#include "sync/run_registry.hpp"

namespace qb::shell {
namespace {

class CancelRunTest : public ::testing::Test {
 protected:
  CancelRunTest() {
    state_.authorize_sync_dir = [](std::string_view dir) -> Result<std::string> {
      if (dir != "/library") return fail("unauthorized_sync_dir");
      return std::string(dir);
    };
  }
  Runtime runtime_{1};
  // Keeps the state alive for the reference below, so it has to be declared before it.
  std::shared_ptr<AppState> state_holder_ = testing::make_test_app_state(runtime_);
  AppState& state_ = *state_holder_;
};

TEST_F(CancelRunTest, CancelsARegisteredRunOfTheConfiguredFolder) {
  auto token = state_.runs->register_run("sync-1-1");
  // An unknown id answers false, which is a normal result and not an error, and leaves the other
  // run alone.
  EXPECT_EQ(cancel_run(state_, "/library", "sync-1-2"), false);
  EXPECT_FALSE(token.stop_requested());
  EXPECT_EQ(cancel_run(state_, "/library", "sync-1-1"), true);
  EXPECT_TRUE(token.stop_requested());
  EXPECT_EQ(cancel_run(state_, "/library", "sync-1-1"), true);  // still registered until it ends
}

TEST_F(CancelRunTest, AnotherFolderIsRefusedWithoutTouchingTheRun) {
  auto token = state_.runs->register_run("sync-1-1");
  auto refused = cancel_run(state_, "/elsewhere", "sync-1-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unauthorized_sync_dir");
  // The id was right, so only the folder check can have kept the run from being stopped.
  EXPECT_FALSE(token.stop_requested());

  // No configured folder: nothing is authorised.
  state_.authorize_sync_dir = [](std::string_view) -> Result<std::string> {
    return fail("unauthorized_sync_dir");
  };
  EXPECT_FALSE(cancel_run(state_, "/library", "sync-1-1"));
}

}  // namespace
}  // namespace qb::shell
