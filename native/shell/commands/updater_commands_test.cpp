/*
 * Drives the updater commands through a dispatcher whose state holds an UpdaterState that was
 * never set up. The four acting commands answer null, so their outcome is read from two other
 * places: the status command and the events collected by a recording emitter.
 */
#include "shell/commands/updater_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"
#include "shell/updater/updater_state.hpp"
#include "testing/command_calls.hpp"

namespace qb::shell {
namespace {

using namespace std::chrono_literals;

class Events : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload) override {
    // Commands may run on runtime threads, so the list is guarded; the test takes the same mutex
    // before reading it.
    std::lock_guard lock(mutex_);
    seen.push_back(std::string(event) + " " + payload);
  }
  std::mutex mutex_;
  std::vector<std::string> seen;
};

TEST(UpdaterCommands, AnswerNullAndReportThroughTheStatus) {
  Runtime runtime(2);
  auto state = testing::make_test_app_state(runtime);
  auto events = std::make_shared<Events>();
  state->events = events;
  state->updater = std::make_shared<updater::UpdaterState>();
  Dispatcher dispatcher(state);
  auto call = [&](std::string command) {
    return qb::testing::call_and_wait(dispatcher, std::move(command), Json::object());
  };

  EXPECT_EQ(call("get_updater_status").json, R"({"status":"idle"})");
  // No updater was set up: the check says so in the status, the command itself succeeds.
  const auto checked = call("check_for_update");
  EXPECT_TRUE(checked.ok);
  EXPECT_EQ(checked.json, "null");
  EXPECT_EQ(call("get_updater_status").json,
            R"({"status":"error","message":"updater not available: the updater is not set up"})");
  // Neither command has an update to work on: both succeed and, as the event list below shows,
  // announce nothing.
  for (const char* command : {"download_update", "install_and_restart"}) {
    const auto answer = call(command);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
  }
  EXPECT_EQ(call("dismiss_update").json, "null");
  std::lock_guard lock(events->mutex_);
  // The order counts: checking and error come from the one check, idle from the dismissal.
  EXPECT_EQ(
      events->seen,
      (std::vector<std::string>{
          R"(updater-status-changed {"status":"checking"})",
          R"(updater-status-changed {"status":"error","message":"updater not available: the updater is not set up"})",
          R"(updater-status-changed {"status":"idle"})"}));
}

}  // namespace
}  // namespace qb::shell
