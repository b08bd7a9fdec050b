#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <utility>

#include "core/command_call.hpp"
#include "core/json.hpp"

namespace qb::testing {

// Hands one call to `invoke` (a dispatcher's) the way the page makes it, and waits for its answer
// (30 s at the most, against a hang). A call not taken answers the rejection "not taken", one left
// unanswered "no answer": neither equals any answer a command gives.
CommandAnswer call_and_wait(const std::function<bool(CommandCall)>& invoke, std::string command, Json args);
// The same for a call made beforehand, one that opens channels say; its reply is set here.
CommandAnswer call_and_wait(const std::function<bool(CommandCall)>& invoke, CommandCall call);

template <class Dispatcher>
requires requires(Dispatcher& dispatcher, CommandCall call) {
  { dispatcher.invoke(std::move(call)) } -> std::convertible_to<bool>;
}
CommandAnswer call_and_wait(Dispatcher& dispatcher, std::string command, Json args) {
  return call_and_wait(
      std::function<bool(CommandCall)>([&](CommandCall call) { return dispatcher.invoke(std::move(call)); }),
      std::move(command), std::move(args));
}

template <class Dispatcher>
requires requires(Dispatcher& dispatcher, CommandCall call) {
  { dispatcher.invoke(std::move(call)) } -> std::convertible_to<bool>;
}
CommandAnswer call_and_wait(Dispatcher& dispatcher, CommandCall call) {
  return call_and_wait(
      std::function<bool(CommandCall)>([&](CommandCall made) { return dispatcher.invoke(std::move(made)); }),
      std::move(call));
}

// "ok:" or "err:" followed by the JSON the page receives.
std::string answer_text(const CommandAnswer& answer);

}  // namespace qb::testing
