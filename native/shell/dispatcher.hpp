#pragma once

#include <memory>

#include "core/command_call.hpp"
#include "shell/app_state.hpp"

namespace qb::shell {

// Routes every page call to its command. Quick commands answer before `invoke` returns; the
// others run on the runtime's workers. Every call is answered exactly once.
class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<AppState> state);

  // False when `call.command` names no command (the caller rejects it with its own message);
  // the call is then not answered.
  bool invoke(CommandCall call);

 private:
  std::shared_ptr<AppState> state_;
};

}  // namespace qb::shell
