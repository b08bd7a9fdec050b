#include "shell/webview/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string_view>

#include "config/packaged_config.hpp"
#include "core/log.hpp"
#include "shell/webview/asset_path.hpp"

namespace qb::shell::webview {
namespace {

constexpr char kLogTarget[] = "qb::shell::webview";

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status,
            const char* mime) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Only the app's page reads these files; a file is data, never a page of its own.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(config::kPageOrigin).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", "default-src 'none'; sandbox");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void refuse(WebKitURISchemeRequest* request, int status, std::string_view text) {
  auto* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish(request, stream, static_cast<gint64>(text.size()), status, "text/plain");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, const AssetRoot& root) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin(config::kAssetOrigin);
  if (!uri.starts_with(origin + "/")) return refuse(request, 403, "asset_not_allowed");
  auto path = uri.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  auto folder = root();
  if (!folder) return refuse(request, 403, "asset_not_allowed");
  auto file = resolve_asset_file(path, *folder);
  if (!file) return refuse(request, file.error() == "asset_not_found" ? 404 : 403, file.error());

  GFile* gfile = g_file_new_for_path(file->c_str());
  GError* error = nullptr;
  GFileInfo* info =
      g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  GFileInputStream* stream = info ? g_file_read(gfile, nullptr, &error) : nullptr;
  if (!stream) {
    log::warn(kLogTarget,
              std::string("[asset] cannot read a file: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    if (info) g_object_unref(info);
    g_object_unref(gfile);
    return refuse(request, 404, "asset_unreadable");
  }
  char* type = g_content_type_guess(file->c_str(), nullptr, 0, nullptr);
  char* mime = g_content_type_get_mime_type(type);
  finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info), 200,
         mime ? mime : "application/octet-stream");
  g_free(mime);
  g_free(type);
  g_object_unref(stream);
  g_object_unref(info);
  g_object_unref(gfile);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetRoot root) {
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
