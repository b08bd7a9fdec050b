/*
 * Signs in through the site's form over HTTP: it gets the page, following redirects itself, takes
 * the token and the session cookie, and posts the form. One deadline and one cancellation token
 * cover the whole exchange. Answers that are no sign-in become auth failures, while transport
 * errors, the deadline and too many redirects become pipeline failures, so a caller can tell a
 * refusal from a broken connection. The two public sign-in functions share this path and differ in
 * how they treat cancellation.
 */
#include "sync/web_login.hpp"

#include "http/curl_http_client.hpp"
#include "sync/request_failure.hpp"
#include "sync/service_endpoints.hpp"
#include "sync/sign_in_page.hpp"

namespace qb::sync {

namespace {

// Form encoding differs from path encoding in the space, which becomes +. Other bytes outside the
// kept set become % and two hex digits: @ is 0x40 and gives %40.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char byte : text) {
    // Where `char` is signed, a byte from 0x80 up would be negative and index `kHex` out of range.
    auto c = static_cast<unsigned char>(byte);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string too_long_text(std::chrono::milliseconds limit) {
  return "sign-in did not finish within " + std::to_string(limit.count() / 1000) + " s";
}

// What the site answered that is not a sign-in; the only failures the page takes for a refused
// sign-in.
std::unexpected<Failure> login_failed(std::string_view detail) {
  std::string text = "Login failed: ";
  text += detail;
  return fail(ErrorCode::auth_failed, std::move(text));
}

// The sign-in proper, with the token and the deadline of the whole exchange.
Outcome<std::string> sign_in(std::string_view base_url, std::string_view email, std::string_view password,
                             std::int64_t request_timeout_ms, const CancellationToken& token) {
  const auto connect_limit = http::clamp_connect_timeout(request_timeout_ms);
  // A connection limit of 5 s gives max(60, 15) = 60 s for the whole exchange; one of 120 s gives
  // 360 s.
  const auto time_limit = std::max(kSignInTimeFloor, std::chrono::milliseconds(3 * connect_limit));
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  // The client must not follow redirects: the loop below needs the cookie of each hop, and the 302
  // that answers the post is itself the result.
  auto client = http::make_curl_client({.connect_timeout_ms = connect_limit, .max_redirects = 0});
  if (!client) return pipeline_failure(std::move(client.error()));

  // Transport failures keep the client's text, except the exchange's deadline, which names its limit.
  auto failed_request = [&](http::Error error) -> std::unexpected<Failure> {
    if (error.code == http::ErrorCode::deadline) return pipeline_failure(too_long_text(time_limit));
    return request_failure(std::move(error));
  };

  std::string current_url = login_url(base_url);
  std::optional<std::string> kept_cookie;
  std::string page;
  for (int redirects = 0;; ++redirects) {
    http::Request request{.method = "GET",
                          .url = current_url,
                          .headers = {{"Accept", "text/html"}},
                          .body = {},
                          .deadline = deadline};
    auto response = (*client)->send(request, token);
    if (!response) return failed_request(std::move(response.error()));
    // Read before the status, so a cookie set by a redirect counts too. A later one replaces it;
    // an answer without one leaves it.
    if (auto cookie = session_cookie_from_response((*response)->headers())) kept_cookie = std::move(cookie);
    int status = (*response)->status();
    if (status >= 300 && status <= 399) {
      auto location = (*response)->header("Location");
      if (!location || !is_visible_ascii(*location)) return login_failed("redirect without Location header");
      // With 20 redirects allowed, the answer to the 21st request fails here if it redirects
      // again.
      if (redirects + 1 > kMaxSignInRedirects) {
        return pipeline_failure("sign-in page redirected more than " + std::to_string(kMaxSignInRedirects) +
                                " times");
      }
      // Only a Location that starts with a slash is joined to the base URL; anything else is
      // requested as it stands, so "step" fails in the client.
      current_url = location->starts_with("/") ? std::string(base_url) + std::string(*location)
                                               : std::string(*location);
      continue;
    }
    // Any status outside 3xx ends the loop, so an error page that still holds the form can be
    // used.
    auto body = (*response)->read_body("sign-in page", http::kMaxAnswerBytes);
    if (!body) return failed_request(std::move(body.error()));
    page = decode_page_text(*body, (*response)->header("Content-Type"));
    break;
  }

  // The token is checked before the cookie, so a page with neither reports the missing token.
  auto csrf = extract_csrf_token(page);
  if (!csrf) return login_failed("could not find CSRF token");
  if (!kept_cookie) return login_failed("no PHPSESSID");

  http::Request post{
      .method = "POST",
      .url = login_check_url(base_url),
      .headers = {{"Cookie", "PHPSESSID=" + *kept_cookie},
                  {"Content-Type", "application/x-www-form-urlencoded"}},
      .body = "_username=" + form_encode(email) + "&_password=" + form_encode(password) +
              "&_csrf_token=" + form_encode(*csrf),
      .deadline = deadline,
  };
  auto answer = (*client)->send(post, token);
  if (!answer) return failed_request(std::move(answer.error()));
  if ((*answer)->status() != 302)
    return login_failed("expected 302, got " + std::to_string((*answer)->status()));
  auto location = (*answer)->header("Location");
  // Only the ending decides: "/x/login" means refused, while "/login/" and "/login?failed=1" pass.
  if (location && is_visible_ascii(*location) && location->size() >= 6 && location->ends_with("/login")) {
    return login_failed("invalid email or password");
  }
  // A session set by the post replaces the page's; without one, the page's session is the one
  // signed in.
  if (auto cookie = session_cookie_from_response((*answer)->headers())) return std::move(*cookie);
  return std::move(*kept_cookie);
}

}  // namespace

Result<std::shared_ptr<http::Client>> build_http_client(std::int64_t request_timeout_ms) {
  return http::make_curl_client(
      {.connect_timeout_ms = http::clamp_connect_timeout(request_timeout_ms), .max_redirects = 10});
}

Outcome<std::string> web_login(std::string_view base_url, std::string_view email, std::string_view password,
                               std::int64_t request_timeout_ms) {
  return sign_in(base_url, email, password, request_timeout_ms, CancellationToken());
}

Outcome<std::string> login_or_cancel(std::string_view base_url, std::string_view email,
                                     std::string_view password, std::int64_t request_timeout_ms,
                                     const CancellationToken& token) {
  if (token.stop_requested()) return cancelled();
  // Only a failure is turned into the cancel: a cookie that did arrive is still answered.
  auto result = sign_in(base_url, email, password, request_timeout_ms, token);
  // A dropped request already fails as the cancel; so does a refusal of an answer that arrived
  // after it, which the user no longer waits for.
  if (!result && token.stop_requested()) return cancelled();
  return result;
}

}  // namespace qb::sync
