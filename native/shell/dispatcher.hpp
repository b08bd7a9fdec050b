#pragma once

#include <memory>
#include <vector>

#include "core/command_call.hpp"
#include "shell/app_state.hpp"
#include "shell/command_routes.hpp"

namespace qb::shell {

// Routes every page call to its command. Quick commands answer before `invoke` returns; tasks
// run on the runtime's workers and long runs on its blocking pool. Every call is answered exactly
// once, also when a command body throws: the process never dies of a page call.
//
// Tasks hold the state until they end; the state only refers to the runtime they run on, so
// the pool is never ended from one of its own threads.
class Dispatcher {
 public:
  // Routes to the application's command table, over `state` (not null).
  explicit Dispatcher(std::shared_ptr<AppState> state);
  // Routes to another table (tests stand in for command bodies this way).
  Dispatcher(std::shared_ptr<AppState> state, std::vector<CommandRoute> routes);

  // False when `call.command` names no command (the caller rejects it with its own message);
  // the call is then not answered.
  bool invoke(CommandCall call);

 private:
  std::shared_ptr<AppState> state_;
  // Shared with the tasks, which may outlive the dispatcher.
  std::shared_ptr<const std::vector<CommandRoute>> routes_;
};

}  // namespace qb::shell
