/*
 * Builds a signed-in session in a fixed order: stored credentials, base URL, HTTP client, login.
 * Each step returns at once on failure, so the later ones and their events do not happen. The
 * client, URL and cookie are moved into the session only when all have succeeded.
 */
#include "sync/run_sign_in.hpp"

#include <utility>

#include "sync/run_events.hpp"
#include "sync/service_endpoints.hpp"
#include "sync/web_login.hpp"

namespace qb::sync {

Outcome<ServiceSession> sign_in_for_run(const std::function<Result<StoredCredentials>()>& read_credentials,
                                        std::string_view service_origin, std::int64_t request_timeout_ms,
                                        const CancellationToken& token, EventChannel* channel) {
  emit_runtime_event(channel, PhaseChangedEvent{PipelinePhase::authenticating});
  emit_runtime_event(channel, LoginStatusEvent{LoginPhase::reading_credentials});
  auto credentials = read_credentials();
  // Every way of not reading the stored pair asks the user to sign in.
  if (!credentials) return fail(ErrorCode::credentials_missing, std::move(credentials.error()));
  // The URL and the client come before the logging_in event, so a failure in either is reported
  // without a login having been announced.
  auto base_url = service_base_url(service_origin);
  if (!base_url) return pipeline_failure(std::move(base_url.error()));
  auto client = build_http_client(request_timeout_ms);
  if (!client) return pipeline_failure(std::move(client.error()));
  emit_runtime_event(channel, LoginStatusEvent{LoginPhase::logging_in});
  // The only step that is given the token; a cancellation made earlier is not looked at before
  // this call.
  auto cookie =
      login_or_cancel(*base_url, credentials->email, credentials->password, request_timeout_ms, token);
  // Passes on the login's own failure, code included, where the two steps above turn theirs into a
  // pipeline failure.
  if (!cookie) return fail(std::move(cookie.error()));
  return ServiceSession{std::move(*client), std::move(*base_url), std::move(*cookie)};
}

}  // namespace qb::sync
