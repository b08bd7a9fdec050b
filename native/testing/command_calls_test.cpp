/*
 * Checks the blocking call with lambdas in a dispatcher's place: one answers from another thread,
 * one refuses the call, and one replies before it returns.
 */
#include "testing/command_calls.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qb::testing {
namespace {

TEST(CallAndWait, WaitsForAnAnswerFromAnotherThreadAndTellsACallNotTaken) {
  // Lives outside the lambda so that it can be joined; destroying a thread still joinable would
  // terminate the process.
  std::thread answering;
  auto later = [&](CommandCall call) {
    answering =
        std::thread([call = std::move(call)] { call.reply(CommandAnswer::reject(call.args.dump())); });
    return true;
  };
  const auto answer = call_and_wait(later, "any", Json{{"a", 1}});
  answering.join();
  // The rejection is the dumped arguments, so the match also shows that they reached the other
  // thread.
  EXPECT_EQ(answer_text(answer), R"(err:{"a":1})");

  auto refusing = [](const CommandCall&) { return false; };
  EXPECT_EQ(answer_text(call_and_wait(refusing, "any", Json::object())), R"(err:"not taken")");
}

TEST(CallAndWait, AMadeCallArrivesAsMadeWithItsReplySet) {
  struct Silent : EventChannel {
    Status send(std::string) override { return {}; }
  };
  CommandCall made;
  made.command = "with_channel";
  made.args = Json{{"onEvent", 7}};
  // Opens a channel for id 7 alone, so " opened" in the answer needs both this function and the
  // argument to have arrived.
  made.open_channel = [](const Json& id) { return id == 7 ? std::make_shared<Silent>() : nullptr; };
  auto inspecting = [](CommandCall call) {
    const bool opened = call.open_channel && call.open_channel(call.args.at("onEvent")) != nullptr;
    call.reply(CommandAnswer::resolve(call.command + (opened ? " opened" : " closed")));
    return true;
  };
  EXPECT_EQ(answer_text(call_and_wait(inspecting, std::move(made))), "ok:with_channel opened");
}

}  // namespace
}  // namespace qb::testing
