#pragma once

namespace qb::shell::webview {

// Where the window's log lines go: one target for the whole window layer.
inline constexpr char kWebviewLog[] = "qb::shell::webview";

}  // namespace qb::shell::webview
