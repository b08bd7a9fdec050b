/*
 * Sends each failure through a real `Dispatcher` whose table holds just two routes, one with the
 * `CommandError` form and one with the text form. Both bodies return the same `Failure`, so the
 * two answers can differ only by their route's error form. The expected run answer is spelled out
 * as JSON in each case, while the text answer is derived from the failure's message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/runtime.hpp"
#include "shell/command_routes.hpp"
#include "shell/dispatcher.hpp"
#include "shell/testing/test_app_state.hpp"
#include "sync/refresh_run.hpp"
#include "testing/command_calls.hpp"

namespace qb::shell {
namespace {

// Accepts every message and drops it. The run route takes a channel argument, so one has to open
// even though its body fails before sending anything.
struct IgnoredEvents : EventChannel {
  Status send(std::string) override { return {}; }
};

// What the page receives when a body fails: a run command answers the failure's code beside its
// text, whatever the text says; a command with text errors answers the text alone.
TEST(CommandFailureAnswer, ARunCommandAnswersTheCodeBesideTheTextOthersTheText) {
  struct Case {
    Failure failure;
    const char* run_answer;
  };
  const Case cases[] = {
      {{ErrorCode::cancelled, "cancelled"}, R"({"code":"cancelled","message":"cancelled"})"},
      {{ErrorCode::auth_failed, "Login failed: invalid email or password"},
       R"({"code":"authFailed","message":"Login failed: invalid email or password"})"},
      {{ErrorCode::credentials_missing, "credentials_missing_email"},
       R"({"code":"credentialsMissing","message":"credentials_missing_email"})"},
      {{ErrorCode::unauthorized_sync_dir, "unauthorized_sync_dir"},
       R"({"code":"unauthorizedSyncDir","message":"unauthorized_sync_dir"})"},
      {{ErrorCode::pipeline_error, "another run is using this sync folder"},
       R"({"code":"pipelineError","message":"another run is using this sync folder"})"},
      // The code alone decides: a text that reads like another kind stays what its code says.
      {{ErrorCode::pipeline_error, "cancelled"}, R"({"code":"pipelineError","message":"cancelled"})"},
      {{ErrorCode::cancelled, "Login failed: x"}, R"({"code":"cancelled","message":"Login failed: x"})"},
  };
  Runtime runtime(2);
  auto state = testing::make_test_app_state(runtime);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_answer);
    // Each body captures this by value and so holds its own copy while it runs as a task.
    const Failure failure = c.failure;
    Dispatcher dispatcher(
        state,
        {route(
             "execute_refresh", Execution::task, ErrorForm::command_error, {"syncDir", "request", "onEvent"},
             [failure](AppState&, const SyncDir&, const sync::ExecuteRefreshRequest&,
                       const RunChannel&) -> Outcome<sync::ExecuteRefreshResponse> { return fail(failure); }),
         route("clear_extraction_cache", Execution::task, ErrorForm::text, {"syncDir"},
               [failure](AppState&, const SyncDir&) -> Outcome<void> { return fail(failure); })});

    CommandCall run;
    run.command = "execute_refresh";
    // These arguments have to read without error: an argument failure is answered as plain text
    // before the body runs, and the comparison with the coded answer would then fail.
    run.args = Json{{"syncDir", "/x"}, {"request", Json{{"requestTimeoutMs", 1}}}, {"onEvent", "c"}};
    run.open_channel = [](const Json&) { return std::make_shared<IgnoredEvents>(); };
    const CommandAnswer run_answer = qb::testing::call_and_wait(dispatcher, std::move(run));
    EXPECT_FALSE(run_answer.ok);
    EXPECT_EQ(run_answer.json, c.run_answer);

    const CommandAnswer text_answer =
        qb::testing::call_and_wait(dispatcher, "clear_extraction_cache", Json{{"syncDir", "/x"}});
    EXPECT_FALSE(text_answer.ok);
    // The code is dropped here: the first and sixth cases, which differ only in code, both answer
    // the quoted text "cancelled".
    EXPECT_EQ(text_answer.json, quote(c.failure.message));
  }
}

}  // namespace
}  // namespace qb::shell
