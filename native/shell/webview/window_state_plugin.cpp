/*
 * Restores a window's size, place and state when it is created and writes them back when it
 * closes. started() must run first: it sets the file path and fills the map that window_created()
 * looks up by label. window_closing() replaces one label's entry and writes the whole map, so the
 * entries of other windows survive. Without a config root the path stays empty, and nothing is
 * loaded or saved.
 */
#include "core/log.hpp"
#include "shell/webview/shell_plugins.hpp"
#include "shell/webview/webview_log.hpp"
#include "shell/webview/window_state.hpp"
#include "shell/webview/work_area.hpp"

namespace qb::shell::webview {
namespace {

class WindowStatePlugin : public ShellPlugin {
 public:
  explicit WindowStatePlugin(std::optional<std::filesystem::path> config_root)
      : root_(std::move(config_root)) {}

  std::string_view name() const override { return "window-state"; }

  void started(AppShell& shell) override {
    if (!root_) return;
    file_ = *root_ / shell.config().package.identifier / std::string(kWindowStateFileName);
    auto loaded = load_window_states(file_);
    if (loaded) {
      states_ = std::move(*loaded);
    } else {
      // The map stays empty, so the next successful save replaces the unreadable file.
      log::warn(kWebviewLog,
                "[window-state] the saved window state is unreadable and is ignored: " + loaded.error());
    }
  }

  void window_created(AppShell& shell, GtkWindow* window, std::string_view label) override {
    auto it = states_.find(label);
    if (it == states_.end()) return;
    const auto& wc = shell.config().window;
    auto g = clamp_geometry(it->second, wc.min_width, wc.min_height);
    // The normal size goes in before maximizing, so the window has one to return to.
    place_window(window, g, wc.min_width, wc.min_height);
    if (g.maximized) gtk_window_maximize(window);
    if (g.fullscreen) gtk_window_fullscreen(window);
    gtk_window_set_decorated(window, g.decorated);
  }

  void window_closing(AppShell&, GtkWindow* window, std::string_view label) override {
    if (file_.empty()) return;
    WindowGeometry g;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // Before it is realized a widget has no GdkWindow and counts as neither maximized nor
    // fullscreen.
    auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    g.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    g.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    g.decorated = gtk_window_get_decorated(window);
    auto previous = states_.find(label);
    // A window saved at 1200x700 and closed maximized keeps 1200x700 with the maximized flag set.
    // Without an earlier entry the current size is taken, even a maximized one.
    if ((g.maximized || g.fullscreen || !gtk_widget_get_visible(GTK_WIDGET(window))) &&
        previous != states_.end()) {
      // Keep the size to return to, not the maximized or never-shown one.
      g.width = previous->second.width;
      g.height = previous->second.height;
      g.x = previous->second.x;
      g.y = previous->second.y;
    } else {
      gtk_window_get_size(window, &g.width, &g.height);
      int x = 0, y = 0;
      gtk_window_get_position(window, &x, &y);
      // Wayland does not tell a window its position.
      if (gdk && !GDK_IS_WAYLAND_WINDOW_CHECK(gdk)) {
        g.x = x;
        g.y = y;
      }
    }
    // Parsing would skip such an entry at the next launch; returning here keeps the earlier one.
    if (g.width <= 0 || g.height <= 0) return;
    states_[std::string(label)] = g;
    if (auto saved = save_window_states(file_, states_); !saved) {
      log::warn(kWebviewLog, "[window-state] cannot save the window state: " + saved.error());
    }
  }

 private:
  static bool GDK_IS_WAYLAND_WINDOW_CHECK(GdkWindow* gdk) {
    // Goes by the runtime type name, which needs no Wayland-only GDK header.
    const char* type = G_OBJECT_TYPE_NAME(gdk);
    return type && std::string_view(type).find("Wayland") != std::string_view::npos;
  }

  std::optional<std::filesystem::path> root_;
  std::filesystem::path file_;  // empty without a root
  WindowStates states_;
};

}  // namespace

std::unique_ptr<ShellPlugin> make_window_state_plugin(std::optional<std::filesystem::path> config_root) {
  return std::make_unique<WindowStatePlugin>(std::move(config_root));
}

}  // namespace qb::shell::webview
