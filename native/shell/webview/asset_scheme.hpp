#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace qb::shell::webview {

// The canonical folder the page may read files from (the configured sync folder), asked anew for
// every request so the scope follows the configuration; nothing while none is configured.
using AssetRoot = std::function<std::optional<std::string>()>;

// Serves "asset://localhost/<percent-encoded absolute path>": regular files inside the asset
// root, readable by the app's page only.
void register_asset_scheme(WebKitWebContext* context, AssetRoot root);

}  // namespace qb::shell::webview
