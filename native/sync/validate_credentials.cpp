/*
 * Tests credentials by a real sign-in and drops the session cookie it gets; the input and the base
 * URL are checked first, so bad ones cost no request.
 */
#include "sync/validate_credentials.hpp"

#include "sync/web_login.hpp"

namespace qb::sync {

Result<bool> validate_credentials(const ValidateCredentialsRequest& request,
                                  std::string_view service_origin) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::string_view email = request.email;
  auto start = email.find_first_not_of(kSpace);
  // "  a@b\t" has its first character at 2 and its last at 4, so the length is 4 - 2 + 1 = 3. An
  // all-blank text has no start, and `substr` would throw on it.
  email = start == std::string_view::npos ? std::string_view()
                                          : email.substr(start, email.find_last_not_of(kSpace) - start + 1);
  if (email.empty() || request.password.empty()) return fail("invalid_credentials_input");
  auto base_url = service_base_url(service_origin);
  if (!base_url) return fail(std::move(base_url.error()));
  auto cookie = web_login(*base_url, email, request.password, request.request_timeout_ms);
  if (!cookie) return fail(std::move(cookie.error().message));
  return true;
}

}  // namespace qb::sync
