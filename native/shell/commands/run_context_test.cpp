// The two run commands as the page calls them, up to where a run needs the marketplace: the
// folder check before anything starts, then a run in the state's registry that reads the
// credentials from the state's store.

#include "shell/commands/run_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"
#include "sync/run_registry.hpp"
#include "testing/command_calls.hpp"
#include "testing/recording_channel.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell {
namespace {

class RunCommandStart : public ::testing::Test {
 protected:
  RunCommandStart() {
    state_->authorize_sync_dir = [folder =
                                      library_.path().string()](std::string_view dir) -> Result<std::string> {
      if (dir != folder) return fail("unauthorized_sync_dir");
      return folder;
    };
    state_->credentials = std::make_shared<testing::UnreachableCredentialStore>("the keyring is locked");
  }

  struct Outcome {
    std::string answer;  // "ok:" or "err:" and the JSON
    std::vector<std::string> events;
  };

  Outcome run(const std::string& command, const std::string& sync_dir) {
    auto channel = std::make_shared<qb::testing::RecordingChannel>();
    CommandCall call;
    call.command = command;
    const Json request =
        command == "execute_sync"
            ? Json{{"concurrency", 1},
                   {"retries", 0},
                   {"requestTimeoutMs", 1000},
                   {"archiveJitterMs", 0},
                   {"objectIds", nullptr}}
            : Json{{"requestTimeoutMs", 1000}, {"producerFilter", nullptr}, {"maxItems", nullptr}};
    call.args = {{"syncDir", sync_dir}, {"request", request}, {"onEvent", "events"}};
    call.open_channel = [channel](const Json&) { return channel; };
    Outcome outcome;
    outcome.answer = qb::testing::answer_text(qb::testing::call_and_wait(dispatcher_, std::move(call)));
    outcome.events = channel->messages();
    return outcome;
  }

  qb::testing::TempDir library_{"run-start"};
  qb::testing::TempDir other_{"run-start-other"};
  // Declared before the state: ending the runtime, after it, waits for every task.
  Runtime runtime_{2};
  std::shared_ptr<AppState> state_ = testing::make_test_app_state(runtime_);
  Dispatcher dispatcher_{state_};
};

TEST_F(RunCommandStart, BothRunsCheckTheFolderFirstThenRunWithTheStatesCredentials) {
  for (const char* command : {"execute_sync", "execute_refresh"}) {
    SCOPED_TRACE(command);
    const auto refused = run(command, other_.path().string());
    EXPECT_EQ(refused.answer, R"(err:{"code":"unauthorizedSyncDir","message":"unauthorized_sync_dir"})");
    EXPECT_TRUE(refused.events.empty());
    EXPECT_FALSE(std::filesystem::exists(other_.path() / ".qb"));

    const auto started = run(command, library_.path().string());
    EXPECT_EQ(
        started.answer,
        R"(err:{"code":"credentialsMissing","message":"credentials_unavailable: Couldn't access platform secure storage: the keyring is locked"})");
    ASSERT_FALSE(started.events.empty());
    const Json first = Json::parse(started.events.front());
    ASSERT_EQ(first.value("kind", ""), "runStarted");
    // Nothing is left for `cancel_run` once the run has ended.
    EXPECT_EQ(state_->runs->cancel(first.value("runId", "")), false);
  }
}

}  // namespace
}  // namespace qb::shell
