/*
 * Answers requests for the page from the assets held in the packaged configuration. Registration
 * gives WebKit a callback and a bare pointer to that configuration; each request comes back
 * through the callback, which looks the asset up by path and finishes the request with its bytes
 * or with a 404.
 */
#include "shell/webview/page_scheme.hpp"

#include <string>

#include "shell/webview/navigation_policy.hpp"
#include "shell/webview/scheme_response.hpp"

namespace qb::shell::webview {
namespace {

void serve_page(WebKitURISchemeRequest* request, const config::PackagedConfig& config) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Starts as a failure, so a missing address or path, or an address that is not the app's page,
  // falls into the 404 branch below without a lookup.
  Result<config::PageAsset> asset = fail("asset_not_found");
  if (uri && is_app_page(uri) && path) asset = config.assets.get(path);
  SchemeResponse response;
  // Set before the branch, so the 404 carries the same headers as a found asset.
  response.headers = {{"Content-Security-Policy", config.content_security_policy},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-cache"}};
  if (!asset) {
    response.status = 404;
    response.content_type = "text/plain";
    finish_scheme_request(request, asset.error(), response);
    return;
  }
  response.content_type = std::string(asset->mime_type);
  finish_scheme_request(request, asset->bytes, response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const config::PackagedConfig& config) {
  const std::string scheme(config::kPageScheme);
  // The last argument is null: WebKit gets no function to free the configuration, which stays the
  // caller's.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        serve_page(request, *static_cast<const config::PackagedConfig*>(data));
      },
      const_cast<config::PackagedConfig*>(&config), nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qb::shell::webview
