#include "shell/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <string>

#include "core/error_texts.hpp"
#include "core/log.hpp"
#include "shell/command_routes.hpp"

namespace qb::shell {
namespace {

constexpr std::string_view kLogTarget = "qb::dispatcher";

// Holds a call's reply and makes sure it is sent exactly once: a second answer is dropped, and a
// call whose work ends without answering (a task that never ran) is answered with an internal
// error when the last holder lets go.
class CallReply {
 public:
  CallReply(std::function<void(CommandAnswer)> reply, const CommandRoute& route)
      : reply_(std::move(reply)), route_(route) {}
  CallReply(const CallReply&) = delete;
  CallReply& operator=(const CallReply&) = delete;

  ~CallReply() {
    if (!answered_.load())
      send(failure_answer(route_.errors, internal_error_text("the call ended without an answer")));
  }

  void send(CommandAnswer answer) noexcept {
    if (answered_.exchange(true)) return;
    if (!reply_) return;
    try {
      reply_(std::move(answer));
    } catch (const std::exception& e) {
      log::error(kLogTarget, "[dispatcher] reply of " + std::string(route_.name) + " failed: " + e.what());
    } catch (...) {
      log::error(kLogTarget, "[dispatcher] reply of " + std::string(route_.name) + " failed");
    }
  }

 private:
  std::function<void(CommandAnswer)> reply_;
  const CommandRoute& route_;
  std::atomic<bool> answered_{false};
};

CommandAnswer internal_error(const CommandRoute& route, std::string_view detail) {
  std::string text = internal_error_text(detail);
  log::error(kLogTarget, "[dispatcher] " + std::string(route.name) + " failed: " + text);
  return failure_answer(route.errors, text);
}

// Runs one call to its end and answers it, whatever the body does.
void run_call(const CommandRoute& route, AppState& state, const CommandCall& call,
              CallReply& reply) noexcept {
  try {
    reply.send(route.run(state, call));
    return;
  } catch (const std::exception& e) {
    reply.send(internal_error(route, e.what()));
    return;
  } catch (...) {
  }
  reply.send(internal_error(route, "unknown exception"));
}

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<AppState> state)
    : state_(std::move(state)),
      // The application's table lives as long as the process: held, not owned.
      routes_(std::shared_ptr<void>(), &command_routes()) {}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::vector<CommandRoute> routes)
    : state_(std::move(state)),
      routes_(std::make_shared<const std::vector<CommandRoute>>(std::move(routes))) {}

bool Dispatcher::invoke(CommandCall call) {
  const CommandRoute* route = find_command_route(*routes_, call.command);
  if (!route) return false;
  auto reply = std::make_shared<CallReply>(std::move(call.reply), *route);
  if (route->execution == Execution::quick) {
    run_call(*route, *state_, call, *reply);
    return true;
  }
  try {
    // The arguments are read inside the task: the caller's thread only hands the call over.
    auto task = [route, state = state_, routes = routes_, call = std::move(call), reply]() {
      run_call(*route, *state, call, *reply);
    };
    if (route->execution == Execution::long_run) {
      state_->runtime.spawn_blocking(std::move(task));
    } else {
      state_->runtime.spawn(std::move(task));
    }
  } catch (const std::exception& e) {
    reply->send(internal_error(*route, std::string("cannot start task: ") + e.what()));
  }
  return true;
}

}  // namespace qb::shell
