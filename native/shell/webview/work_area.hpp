#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/webview/window_state.hpp"

namespace qb::shell::webview {

// The work area of the monitor at the point, or of the primary monitor without one; nothing
// when the display names no monitor.
std::optional<WorkArea> monitor_work_area(GdkDisplay* display, std::optional<GdkPoint> at);

// Gives a window that is not shown yet the size and position `geometry` asks for and its minimum
// size, all fitted into the work area of its monitor: a window larger than the screen would hang
// off it with its title bar or its controls out of reach.
void place_window(GtkWindow* window, const WindowGeometry& geometry, int min_width, int min_height);

}  // namespace qb::shell::webview
