#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::shell::webview {

struct SchemeResponse {
  unsigned status = 200;
  std::string content_type;
  // Sent with the response besides its Content-Type.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Finishes a request of one of the app's schemes with `body` (whose size is `size` bytes).
// Every response carries its Content-Type: with "nosniff", a stylesheet or script without one
// is dropped by the engine.
void finish_scheme_request(WebKitURISchemeRequest* request, GInputStream* body, gint64 size,
                           const SchemeResponse& response);

// The same with the body in memory.
void finish_scheme_request(WebKitURISchemeRequest* request, std::string_view body,
                           const SchemeResponse& response);

}  // namespace qb::shell::webview
