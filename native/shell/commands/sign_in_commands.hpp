#pragma once

#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "sync/validate_credentials.hpp"

namespace qb::shell {

// The sign-in sheet's check against the marketplace at the app's service origin: true, or the
// sign-in's error text.
Result<bool> validate_credentials(AppState& state, const sync::ValidateCredentialsRequest& request);

}  // namespace qb::shell
