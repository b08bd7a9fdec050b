#include "shell/webview/window_builder.hpp"

#include <cstdio>
#include <span>
#include <string>

#include "shell/webview/gobject_handle.hpp"
#include "shell/webview/window_state.hpp"
#include "shell/webview/work_area.hpp"

namespace qb::shell::webview {
namespace {

constexpr char kMessageHandler[] = "quillbox";
constexpr char kBridgeWorld[] = "quillbox-bridge";

// Runs in an isolated script world of the top frame of the app's own page only: the message
// handler exists nowhere else, so frames and foreign pages cannot reach the native side. The
// page hands its calls over as DOM events, which both worlds see.
constexpr char kBridgeScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.quillbox;
  document.addEventListener("quillbox:invoke", (event) => {
    if (typeof event.detail === "string") handler.postMessage(event.detail);
  });
})();)JS";

// Tells the page's bridge module, in the page's own world, that the native side is there.
constexpr char kPresenceScript[] = "window.__QUILLBOX_NATIVE__ = true;";

GObjectHandle<WebKitUserContentManager> bridge_content() {
  GObjectHandle<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const char* allow[] = {"quillbox://localhost/*", nullptr};
  auto* bridge = webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                  allow, nullptr);
  webkit_user_content_manager_add_script(content.get(), bridge);
  webkit_user_script_unref(bridge);
  auto* presence = webkit_user_script_new(kPresenceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content.get(), presence);
  webkit_user_script_unref(presence);
  webkit_user_content_manager_register_script_message_handler_in_world(content.get(), kMessageHandler,
                                                                       kBridgeWorld);
  return content;
}

// The window shows the page's background before the page has drawn anything, never the theme's
// light grey.
void paint_background(GtkWindow* window, const config::Rgba& colour) {
  char css_text[128];
  std::snprintf(css_text, sizeof css_text, "window { background-color: rgba(%d, %d, %d, %.3f); }", colour.red,
                colour.green, colour.blue, colour.alpha / 255.0);
  GObjectHandle<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), css_text, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The icon a window manager, a task bar and an Alt+Tab list draw for the window, each picking
// the size it needs. A size that does not decode is left out rather than failing the window.
void set_icons(GtkWindow* window, std::span<const config::WindowIcon> icons) {
  GList* list = nullptr;
  for (const auto& icon : icons) {
    GObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) continue;
    const bool written = gdk_pixbuf_loader_write(loader.get(), icon.png.data(), icon.png.size(), nullptr) &&
                         gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf) list = g_list_append(list, g_object_ref(pixbuf));
  }
  if (list) gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

}  // namespace

PageWindow build_page_window(const config::WindowConfig& wc, WebKitWebContext* context, bool automation) {
  auto content = bridge_content();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  auto* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  GdkRGBA background{wc.background.red / 255.0, wc.background.green / 255.0, wc.background.blue / 255.0,
                     wc.background.alpha / 255.0};
  webkit_web_view_set_background_color(view, &background);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  paint_background(window, wc.background);
  gtk_window_set_title(window, wc.title.c_str());
  set_icons(window, wc.icons);
  WindowGeometry size;
  size.width = wc.width;
  size.height = wc.height;
  place_window(window, size, wc.min_width, wc.min_height);
  gtk_window_set_resizable(window, wc.resizable);
  gtk_window_set_decorated(window, wc.decorated);
  gtk_window_set_accept_focus(window, wc.focus);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  return {window, view};
}

std::string page_address(const config::WindowConfig& config) {
  return std::string(config::kPageOrigin) + "/" + config.page;
}

}  // namespace qb::shell::webview
