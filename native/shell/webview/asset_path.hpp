#pragma once

// Which file an asset URL names. The page reads synced files and extracted entries through
// "asset://localhost/<percent-encoded absolute path>"; only regular files inside the sync folder
// are ever served.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::shell::webview {

// Decodes %XX escapes. Fails on a malformed escape or an encoded NUL byte.
Result<std::string> percent_decode(std::string_view text);

// The canonical path of the file that `url_path` (the URL's path, still encoded) names, when it
// is a regular file inside `canonical_root` (itself canonical). Symbolic links are resolved
// before the check, so none leads out of the folder. Fails with "asset_not_allowed" for anything
// outside, "asset_not_found" for a file that does not exist.
Result<std::string> resolve_asset_file(std::string_view url_path, std::string_view canonical_root);

}  // namespace qb::shell::webview
