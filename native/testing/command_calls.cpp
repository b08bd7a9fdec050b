/*
 * Turns a command answered by callback into a blocking call: the reply stores its answer in shared
 * state and wakes the caller waiting on it.
 */
#include "testing/command_calls.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace qb::testing {

CommandAnswer call_and_wait(const std::function<bool(CommandCall)>& invoke, std::string command, Json args) {
  CommandCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  return call_and_wait(invoke, std::move(call));
}

CommandAnswer call_and_wait(const std::function<bool(CommandCall)>& invoke, CommandCall call) {
  // Shared with the reply: an answer that comes after the wait gave up must find it alive.
  struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<CommandAnswer> answer;
  };
  auto pending = std::make_shared<Pending>();
  // Set before `invoke`, replacing any reply the call carried; an answer given inside `invoke` is
  // then already stored when the wait starts.
  call.reply = [pending](CommandAnswer answer) {
    std::lock_guard lock(pending->mutex);
    pending->answer = std::move(answer);
    pending->answered.notify_all();
  };
  // The mutex is not yet held here, because a reply made on this thread inside `invoke` has to
  // lock it.
  if (!invoke(std::move(call))) return CommandAnswer::reject("\"not taken\"");
  std::unique_lock lock(pending->mutex);
  pending->answered.wait_for(lock, std::chrono::seconds(30), [&] { return pending->answer.has_value(); });
  return pending->answer.value_or(CommandAnswer::reject("\"no answer\""));
}

std::string answer_text(const CommandAnswer& answer) { return (answer.ok ? "ok:" : "err:") + answer.json; }

}  // namespace qb::testing
