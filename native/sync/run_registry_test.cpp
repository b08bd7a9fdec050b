#include "sync/run_registry.hpp"

#include <gtest/gtest.h>

#include <stop_token>

namespace qb::sync {
namespace {

TEST(RunRegistry, CancelMarksOnlyTheNamedRunAndKeepsItRegistered) {
  RunRegistry runs;
  auto first = runs.register_run("sync-1-1");
  auto second = runs.register_run("refresh-1-2");

  EXPECT_FALSE(runs.cancel("sync-1-3"));
  EXPECT_TRUE(runs.cancel("sync-1-1"));
  EXPECT_TRUE(first.stop_requested());
  EXPECT_FALSE(second.stop_requested());
  // The entry stays until the run itself ends, so a second cancel still finds it.
  EXPECT_TRUE(runs.cancel("sync-1-1"));
}

TEST(RunRegistry, AStopCallbackMayUseTheRegistry) {
  RunRegistry runs;
  auto token = runs.register_run("sync-1-1");
  // A run that ends as soon as it is cancelled unregisters itself from its stop callback; with the
  // registry's lock held during the stop this deadlocked.
  std::stop_callback on_stop(token, [&] { runs.unregister_run("sync-1-1"); });
  EXPECT_TRUE(runs.cancel("sync-1-1"));
  EXPECT_TRUE(token.stop_requested());
  EXPECT_FALSE(runs.cancel("sync-1-1"));
}

TEST(RunRegistry, UnregisterDropsTheEntryWithoutCancelling) {
  RunRegistry runs;
  auto token = runs.register_run("sync-1-1");
  runs.unregister_run("sync-1-1");
  EXPECT_FALSE(token.stop_requested());
  EXPECT_FALSE(runs.cancel("sync-1-1"));
  runs.unregister_run("sync-1-1");  // a second removal is harmless
}

TEST(RunRegistry, ReRegisteringAnIdReplacesTheOldSource) {
  RunRegistry runs;
  auto old_token = runs.register_run("sync-1-1");
  auto new_token = runs.register_run("sync-1-1");
  EXPECT_TRUE(runs.cancel("sync-1-1"));
  EXPECT_FALSE(old_token.stop_requested());
  EXPECT_TRUE(new_token.stop_requested());
}

}  // namespace
}  // namespace qb::sync
