#pragma once

#include <string_view>

namespace qb::shell::webview {

// True for a URL of the app's own page origin ("quillbox://localhost/..."). Only such pages may
// be shown in the window and talk to the bridge.
bool is_app_page(std::string_view url);

// True for a link the system's default application may open: http, https, mailto or tel, with
// no white space or control characters that could smuggle a second argument.
bool opens_externally(std::string_view url);

}  // namespace qb::shell::webview
