#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"
#include "core/result.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {

struct ValidateCredentialsRequest {
  std::string email;
  std::string password;
  std::int64_t request_timeout_ms = 0;
};

// The sign-in sheet's check: signs in with the trimmed e-mail and the password as given and
// answers true, or fails with the sign-in's error text. "invalid_credentials_input" before any
// request when the trimmed e-mail or the password is empty. Nothing is stored or recorded.
Result<bool> validate_credentials(const ValidateCredentialsRequest& request,
                                  std::string_view service_origin = kBuiltInServiceOrigin);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::ValidateCredentialsRequest> {
  using S = sync::ValidateCredentialsRequest;
  static constexpr std::string_view name = "ValidateCredentialsRequest";
  static constexpr std::string_view doc = "A credential check against the service.";
  static constexpr auto members =
      std::tuple{contract::member("email", &S::email), contract::member("password", &S::password),
                 contract::member("requestTimeoutMs", &S::request_timeout_ms)};
};

}  // namespace qb
