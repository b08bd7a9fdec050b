/*
 * Looks up the usable area of the monitor a window's saved position lies on, then limits, sizes
 * and moves the window to fit it.
 */
#include "shell/webview/work_area.hpp"

#include <algorithm>

namespace qb::shell::webview {

std::optional<WorkArea> monitor_work_area(GdkDisplay* display, std::optional<GdkPoint> at) {
  if (!display) return std::nullopt;
  GdkMonitor* monitor =
      at ? gdk_display_get_monitor_at_point(display, at->x, at->y) : gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor, as under Wayland; the first one then stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return WorkArea{area.x, area.y, area.width, area.height};
}

void place_window(GtkWindow* window, const WindowGeometry& geometry, int min_width, int min_height) {
  std::optional<GdkPoint> at;
  // Half a position counts as none, which selects the primary monitor.
  if (geometry.x && geometry.y) at = GdkPoint{*geometry.x, *geometry.y};
  auto area = monitor_work_area(gtk_widget_get_display(GTK_WIDGET(window)), at);
  auto fitted = area ? fit_into_work_area(geometry, *area) : geometry;
  GdkGeometry hints{};
  // An unreduced minimum would override the fitted size: a minimum width of 1024 on an area 800
  // wide becomes 800.
  hints.min_width = area ? std::min(min_width, area->width) : min_width;
  hints.min_height = area ? std::min(min_height, area->height) : min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(window, fitted.width, fitted.height);
  if (fitted.x && fitted.y) gtk_window_move(window, *fitted.x, *fitted.y);
}

}  // namespace qb::shell::webview
