#include "shell/webview/scheme_response.hpp"

#include <libsoup/soup.h>

#include "shell/webview/gobject_handle.hpp"

namespace qb::shell::webview {

void finish_scheme_request(WebKitURISchemeRequest* request, GInputStream* body, gint64 size,
                           const SchemeResponse& response) {
  GObjectHandle<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(body, size));
  webkit_uri_scheme_response_set_status(answer.get(), response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, response.content_type.c_str(), nullptr);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The header set replaces whatever the response held before, the content type included; the
  // content type is therefore in the set and is set again after it.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void finish_scheme_request(WebKitURISchemeRequest* request, std::string_view body,
                           const SchemeResponse& response) {
  GBytesHandle bytes(g_bytes_new(body.data(), body.size()));
  GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish_scheme_request(request, stream.get(), static_cast<gint64>(body.size()), response);
}

}  // namespace qb::shell::webview
