/*
 * Builds the whole-answer call on stream(), collecting status and body in a local Response that is
 * dropped on failure.
 */
#include "shell/http/http_transport.hpp"

namespace qb::shell::http {

Result<Response> Transport::fetch(const Request& request, std::size_t max_body) {
  Response response;
  auto done = stream(
      request,
      [&](long status, std::optional<std::uint64_t> length) -> Status {
        response.status = status;
        if (length && *length > max_body) return fail("response body too large");
        return {};
      },
      [&](std::span<const std::byte> chunk) -> Status {
        // The length may not have been announced, so the bytes are counted too; a body of exactly
        // max_body passes.
        if (response.body.size() + chunk.size() > max_body) return fail("response body too large");
        response.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
      });
  if (!done) return fail(done.error());
  return response;
}

}  // namespace qb::shell::http
