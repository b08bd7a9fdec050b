/*
 * Passes the sign-in request to the sync layer along with the state's service origin.
 */
#include "shell/commands/sign_in_commands.hpp"

#include "sync/validate_credentials.hpp"

namespace qb::shell {

Result<bool> validate_credentials(AppState& state, const sync::ValidateCredentialsRequest& request) {
  return sync::validate_credentials(request, state.service_origin);
}

}  // namespace qb::shell
