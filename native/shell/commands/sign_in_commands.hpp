#pragma once

#include "core/command_types.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"

namespace qb::shell {

// The sign-in sheet's check against the marketplace at the app's service origin: true, or the
// sign-in's error text.
Result<bool> validate_credentials(AppState& state, const ValidateCredentialsRequest& request);

}  // namespace qb::shell
