#pragma once

#include <string_view>

#include "core/command_types.hpp"
#include "core/result.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {

// The sign-in sheet's check: signs in with the trimmed e-mail and the password as given and
// answers true, or fails with the sign-in's error text. "invalid_credentials_input" before any
// request when the trimmed e-mail or the password is empty. Nothing is stored or recorded.
Result<bool> validate_credentials(const ValidateCredentialsRequest& request,
                                  std::string_view service_origin = kBuiltInServiceOrigin);

}  // namespace qb::sync
