#include "shell/webview/gobject_handle.hpp"
#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

constexpr char kTitleBarClass[] = "quillbox-no-title-bar";

// The theme gives a title bar widget a height, padding and a light background of its own; this
// one is there only to switch GTK to client-side decorations and must take no space at all.
constexpr char kTitleBarCss[] =
    ".quillbox-no-title-bar { min-height: 0; min-width: 0; padding: 0; margin: 0; border: none; "
    "background: none; box-shadow: none; }";

// Without a compositor GTK frames the window with a light border of its own, drawn inside the
// window's size; the page's edge is the window's edge instead, so the window is exactly as large
// as asked. With a compositor the theme's shadow lies outside the visible window and stays.
constexpr char kSolidFrameCss[] =
    "window.solid-csd decoration { padding: 0; margin: 0; border: none; box-shadow: none; }";

class TitleBarPlugin : public ShellPlugin {
 public:
  std::string_view name() const override { return "title-bar"; }

  void window_created(AppShell&, GtkWindow* window, std::string_view) override {
    // An empty title bar widget switches GTK to client-side decorations (shadow and resize
    // edges) without drawing a title bar; the page draws its own and moves the window through
    // "plugin:window|start_dragging".
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GObjectHandle<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kTitleBarCss, -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(empty);
    gtk_style_context_add_class(style, kTitleBarClass);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GObjectHandle<GtkCssProvider> frame_css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(frame_css.get(), kSolidFrameCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(frame_css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_set_size_request(empty, -1, 0);
    gtk_widget_show(empty);
    gtk_window_set_titlebar(window, empty);
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_title_bar_plugin() { return std::make_unique<TitleBarPlugin>(); }

}  // namespace qb::shell::webview
