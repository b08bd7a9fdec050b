/*
 * Answers asset requests of the web view with the content of files below a configured folder.
 * Registration hands WebKit a callback that owns the folder lookup, and each request then passes
 * through serve. There the URL is reduced to its path, the folder is looked up, resolve_asset_file
 * picks the file, and a stream with its size and type is sent. Each early exit goes through
 * refuse, which sends a short text with the same headers as a file.
 */
#include "shell/webview/asset_scheme.hpp"

#include <memory>
#include <string_view>

#include "config/packaged_config.hpp"
#include "core/log.hpp"
#include "shell/webview/asset_path.hpp"
#include "shell/webview/gobject_handle.hpp"
#include "shell/webview/scheme_response.hpp"
#include "shell/webview/webview_log.hpp"

namespace qb::shell::webview {
namespace {

SchemeResponse file_response(unsigned status, std::string content_type) {
  SchemeResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  // Only the app's page reads these files; a file is data, never a page of its own.
  response.headers = {{"Access-Control-Allow-Origin", std::string(config::kPageOrigin)},
                      {"Content-Security-Policy", "default-src 'none'; sandbox"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-cache"}};
  return response;
}

void refuse(WebKitURISchemeRequest* request, unsigned status, std::string_view text) {
  finish_scheme_request(request, text, file_response(status, "text/plain"));
}

void serve(WebKitURISchemeRequest* request, const AssetRoot& root) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin(config::kAssetOrigin);
  // The slash is part of the comparison so that a longer host name starting with the same text
  // does not match.
  if (!uri.starts_with(origin + "/")) return refuse(request, 403, "asset_not_allowed");
  auto path = uri.substr(origin.size());
  // Query and fragment are cut before decoding, so an escaped "%3F" or "%23" in a file name
  // survives. "/%2Fa%3Fb?v=1" leaves "/%2Fa%3Fb"; with neither mark, npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  auto folder = root();
  if (!folder) return refuse(request, 403, "asset_not_allowed");
  auto file = resolve_asset_file(path, *folder);
  if (!file) return refuse(request, file.error() == "asset_not_found" ? 404 : 403, file.error());

  GObjectHandle<GFile> gfile(g_file_new_for_path(file->c_str()));
  GError* error = nullptr;
  GObjectHandle<GFileInfo> info(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, &error));
  // The file is opened only after the query succeeded, so error is still null here, as GLib
  // requires of a call that may set it.
  GObjectHandle<GFileInputStream> stream(info ? g_file_read(gfile.get(), nullptr, &error) : nullptr);
  if (!stream) {
    log::warn(kWebviewLog,
              std::string("[asset] cannot read a file: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return refuse(request, 404, "asset_unreadable");
  }
  // No content is passed, so the type is guessed from the file name alone.
  char* type = g_content_type_guess(file->c_str(), nullptr, 0, nullptr);
  char* mime = g_content_type_get_mime_type(type);
  std::string content_type = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  finish_scheme_request(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()),
                        file_response(200, std::move(content_type)));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetRoot root) {
  // The callback outlives this function, so the lookup is moved to the heap; the destroy callback
  // below deletes it once WebKit drops the handler.
  auto* data = new AssetRoot(std::move(root));
  const std::string scheme(config::kAssetScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer d) { serve(request, *static_cast<AssetRoot*>(d)); }, data,
      [](gpointer d) { delete static_cast<AssetRoot*>(d); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qb::shell::webview
