/*
 * Assembles the fixed settings of the desktop shell around the page's embedded files.
 * generated_context first refuses a table without an index, then fills in the package, window,
 * policy, command and updater parts. The policy is built from the scheme constants in the header,
 * so it follows a change made there.
 */
#include "config/packaged_config.hpp"

#include <algorithm>

namespace qb::config {

std::string content_security_policy() {
  // The service serves thumbnails from subdomains of its web domain; the page fetches over any
  // https address, and reads synced files through the asset scheme.
  const std::string page_scheme = std::string(kPageScheme) + ":";
  const std::string asset_scheme = std::string(kAssetScheme) + ":";
  const std::string asset_origin(kAssetOrigin);
  // Kinds of content without a directive of their own, such as scripts and fonts, fall back to
  // default-src.
  return "default-src 'self' blob:; "
         "img-src 'self' " +
         asset_scheme + " " + asset_origin +
         " https://dl.myminifactory.com https://*.myminifactory.com data:; "
         "style-src 'self' 'unsafe-inline'; "
         "connect-src 'self' " +
         page_scheme + " https: " + asset_scheme + " " + asset_origin +
         "; "
         "worker-src 'self' blob:";
}

PackageInfo package_info() {
  return {
      .product_name = "quillbox",
      .version = "0.2.0",
      .identifier = "com.tarnove.quillbox",
      .description = "MyMiniFactory library sync desktop app",
      .authors = {"Tarnove"},
  };
}

Result<PackagedConfig> generated_context(EmbeddedAssets assets) {
  auto records = assets.records();
  // Looks only for the path; an index whose bytes are damaged passes here and fails later in
  // EmbeddedAssets::get.
  if (std::none_of(records.begin(), records.end(),
                   [](const EmbeddedAssetRecord& r) { return r.path == "/index.html"; })) {
    return fail("the embedded page has no /index.html");
  }
  PackagedConfig config;
  config.package = package_info();
  // Fields left out, such as resizable, keep the defaults of WindowConfig. Designated initializers
  // must stay in the order the struct declares them.
  config.window = {
      .label = "main",
      .title = "quillbox",
      .page = "index.html",
      .width = 1600,
      .height = 900,
      .min_width = 1024,
      .min_height = 680,
      .visible = false,
      .centered = false,
      .background = {11, 12, 15, 255},
      .icons = window_icons(),
  };
  config.content_security_policy = content_security_policy();
  config.granted_plugin_commands = {
      "plugin:window|show",
      "plugin:window|set_focus",
      "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_maximized",
      "plugin:window|minimize",
      "plugin:window|close",
      "plugin:dialog|open",
      "plugin:path|home_dir",
      "plugin:path|join",
      "plugin:opener|open_url",
      // Registered only with consent; without it the page's calls find no such command.
      "plugin:crash-report|envelope",
      "plugin:crash-report|breadcrumb",
      "plugin:analytics|track_event",
  };
  config.updater = {
      .endpoints = {"https://releases.tarnove.com/quillbox/latest.json"},
      .pubkey = QB_UPDATER_PUBKEY,
  };
  // Copies two spans, not the files, so the records and the blob must outlive the configuration.
  config.assets = assets;
  return config;
}

}  // namespace qb::config
