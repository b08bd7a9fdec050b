#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/webview/app_shell.hpp"

namespace qb::shell::telemetry {
class AnalyticsClient;
class CrashReportClient;
}  // namespace qb::shell::telemetry

namespace qb::shell::webview {

// "window": show, set_focus, start_dragging, minimize, internal_toggle_maximize, is_maximized,
// close — what the page's own title bar and splash need.
std::unique_ptr<ShellPlugin> make_window_plugin();

// "opener": open_url for http, https, mailto and tel links, with the default application.
std::unique_ptr<ShellPlugin> make_opener_plugin();

// "dialog": open, the native file or folder chooser.
std::unique_ptr<ShellPlugin> make_dialog_plugin();

// "path": home_dir and join (with the platform's separator), for the page's folder choices.
std::unique_ptr<ShellPlugin> make_path_plugin();

// Client-side decorations without a title bar: the page draws its own.
std::unique_ptr<ShellPlugin> make_title_bar_plugin();

// Restores and saves each window's size, position, maximized, full-screen and decorated state
// (never its visibility) in "<config_root>/<identifier>/.window-state.json". Without a root
// (no private configuration folder) nothing is restored or saved.
std::unique_ptr<ShellPlugin> make_window_state_plugin(std::optional<std::filesystem::path> config_root);

// One instance per user (in the private folder of the application's identifier): a second launch
// hands its command line to the first, which calls `on_second_launch` on its main thread, and
// ends with exit code 0 before any window exists.
std::unique_ptr<ShellPlugin> make_single_instance_plugin(
    std::function<void(AppShell&, std::string_view request)> on_second_launch);

// "crash-report": envelope and breadcrumb, the page's own error reports and breadcrumbs handed to
// the native client. Registered only while the client is enabled.
std::unique_ptr<ShellPlugin> make_crash_report_plugin(std::shared_ptr<telemetry::CrashReportClient> client);

// "analytics": track_event, the page's usage events. Registered only with consent.
std::unique_ptr<ShellPlugin> make_analytics_plugin(std::shared_ptr<telemetry::AnalyticsClient> client);

}  // namespace qb::shell::webview
