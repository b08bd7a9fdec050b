#pragma once

#include <webkit2/webkit2.h>

namespace qb::shell::webview {

// Keeps the view on the app's own page: navigations inside the page origin go ahead; a link the
// user opens in a new window (or with Ctrl or Shift) goes to the default application when it is
// a web, mail or phone link; everything else is refused.
void guard_navigation(WebKitWebView* view);

}  // namespace qb::shell::webview
