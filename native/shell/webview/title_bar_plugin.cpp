#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

class TitleBarPlugin : public ShellPlugin {
 public:
  std::string_view name() const override { return "title-bar"; }

  void window_created(AppShell&, GtkWindow* window, std::string_view) override {
    // An empty title bar widget switches GTK to client-side decorations (shadow and resize
    // edges) without drawing a title bar; the page draws its own and moves the window through
    // "plugin:window|start_dragging".
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(empty, -1, 0);
    gtk_widget_show(empty);
    gtk_window_set_titlebar(window, empty);
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_title_bar_plugin() { return std::make_unique<TitleBarPlugin>(); }

}  // namespace qb::shell::webview
