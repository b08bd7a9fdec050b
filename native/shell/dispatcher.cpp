#include "shell/dispatcher.hpp"

namespace qb::shell {

Dispatcher::Dispatcher(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

bool Dispatcher::invoke(CommandCall call) {
  if (call.command != "config_exists") return false;
  call.reply(CommandAnswer::reject(quote("not_implemented")));
  return true;
}

}  // namespace qb::shell
