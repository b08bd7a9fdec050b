/*
 * Carries out the page's window commands on the GTK window that the label names. The window is
 * looked up before the command is read, so an unknown label is rejected whatever the command.
 * Commands that only act fall through to one shared "null" answer, while is_maximized and close
 * answer for themselves and return early.
 */
#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

class WindowPlugin : public ShellPlugin {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(AppShell& shell, std::string_view label, std::string_view command, const Json&,
              Responder respond) override {
    GtkWindow* window = shell.window(label);
    if (!window) {
      respond(CommandAnswer::reject(quote("window not found")));
      return true;
    }
    if (command == "show") {
      gtk_widget_show(GTK_WIDGET(window));
    } else if (command == "set_focus") {
      gtk_window_present(window);
    } else if (command == "start_dragging") {
      start_dragging(window);
    } else if (command == "minimize") {
      gtk_window_iconify(window);
    } else if (command == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
    } else if (command == "is_maximized") {
      respond(CommandAnswer::resolve(gtk_window_is_maximized(window) ? "true" : "false"));
      return true;
    } else if (command == "close") {
      // Answer first: closing the last window ends the page.
      respond(CommandAnswer::resolve("null"));
      shell.close_window(label);
      return true;
    } else {
      // False means the command is not one of these; `respond` has not been called then, so the
      // caller can still use it.
      return false;
    }
    respond(CommandAnswer::resolve("null"));
    return true;
  }

 private:
  // Moves the window with the pointer, from where the pointer is now (the page calls this on a
  // mouse press in its drag strip).
  static void start_dragging(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // A display without a seat or pointer starts no move, yet the command is still answered with
    // "null".
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The 1 is the first mouse button, whose release ends the move; x and y are root window
    // coordinates.
    gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace qb::shell::webview
