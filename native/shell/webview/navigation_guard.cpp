/*
 * Decides each navigation the web view asks about. A target in the app's origin is let through, a
 * link opened on purpose in a new window is passed to the desktop's default application, and the
 * rest is refused. The URL tests come from the navigation policy functions; this code adds the
 * kind of request and the user's gesture.
 */
#include "shell/webview/navigation_guard.hpp"

#include <string>
#include <string_view>

#include "core/log.hpp"
#include "shell/webview/navigation_policy.hpp"
#include "shell/webview/webview_log.hpp"

namespace qb::shell::webview {
namespace {

void open_external(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log::warn(kWebviewLog,
              std::string("[opener] cannot open a link: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  // FALSE leaves responses to WebKit's default handling; the cast below holds only for the two
  // navigation kinds.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // A new window is not accepted even for an app page: its scheme fails opens_externally, so it
  // ends in the refusal below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  bool modified_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  // A null URI became an empty target, which opens_externally rejects, so open_external gets a
  // real string.
  if ((new_window || modified_click) && webkit_navigation_action_is_user_gesture(action) &&
      opens_externally(target)) {
    open_external(uri);
  } else {
    log::warn(kWebviewLog, "[shell] navigation away from the app was refused");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

}  // namespace qb::shell::webview
