#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/packaged_config.hpp"

namespace qb::shell::webview {

struct PageWindow {
  GtkWindow* window = nullptr;    // owned by GTK until destroyed
  WebKitWebView* view = nullptr;  // owned by the window
};

// Builds the hidden window of the configuration around a web view of `context`: the window's
// size fitted to the screen, the page's background from the first frame, and the bridge's
// scripts and message handler installed for the app's own page only. Loads nothing yet.
PageWindow build_page_window(const config::WindowConfig& wc, WebKitWebContext* context, bool automation);

// The page's address inside the app's origin.
std::string page_address(const config::WindowConfig& config);

}  // namespace qb::shell::webview
