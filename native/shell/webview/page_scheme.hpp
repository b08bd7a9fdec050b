#pragma once

#include <webkit2/webkit2.h>

#include "config/packaged_config.hpp"

namespace qb::shell::webview {

// Serves the embedded page under the page origin, with the page's content security policy on
// every response. `config` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const config::PackagedConfig& config);

}  // namespace qb::shell::webview
