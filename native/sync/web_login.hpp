#pragma once

// Signing in through the site's sign-in form: load the page, take its CSRF token and session
// cookie, post the form. The session cookie the site then holds authorises a run's requests.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/cancellation.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "http/http_client.hpp"

namespace qb::sync {

// How far a sign-in may go before it gives up: redirects of the sign-in page, and the whole
// exchange (the larger of the floor and three connection limits).
inline constexpr int kMaxSignInRedirects = 20;
inline constexpr std::chrono::milliseconds kSignInTimeFloor{60'000};

// The API client of a run: follows up to 10 redirects, connection limit clamped to 1-120 s.
Result<std::shared_ptr<http::Client>> build_http_client(std::int64_t request_timeout_ms);

// Signs in and answers the PHPSESSID value, or a failure: authFailed with "Login failed: …" for
// what the site answered; pipelineError with the HTTP client's text for a transport failure, or
// with a bound's own text (never beginning "Login failed:"). The cookie and the password appear
// in no error text or log line.
Outcome<std::string> web_login(std::string_view base_url, std::string_view email, std::string_view password,
                               std::int64_t request_timeout_ms);

// `web_login` for a run: cancelled as soon as the token is cancelled, the pending request dropped
// at once.
Outcome<std::string> login_or_cancel(std::string_view base_url, std::string_view email,
                                     std::string_view password, std::int64_t request_timeout_ms,
                                     const CancellationToken& token);

}  // namespace qb::sync
