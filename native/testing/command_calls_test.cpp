#include "testing/command_calls.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qb::testing {
namespace {

TEST(CallAndWait, WaitsForAnAnswerFromAnotherThreadAndTellsACallNotTaken) {
  std::thread answering;
  auto later = [&](CommandCall call) {
    answering =
        std::thread([call = std::move(call)] { call.reply(CommandAnswer::reject(call.args.dump())); });
    return true;
  };
  const auto answer = call_and_wait(later, "any", Json{{"a", 1}});
  answering.join();
  EXPECT_EQ(answer_text(answer), R"(err:{"a":1})");

  auto refusing = [](CommandCall) { return false; };
  EXPECT_EQ(answer_text(call_and_wait(refusing, "any", Json::object())), R"(err:"not taken")");
}

}  // namespace
}  // namespace qb::testing
