// Kept apart from the HTTP client: Xlib's macros (Status, Success, None) collide with names
// there and in our headers, which therefore come first.
#include "shell/webview/testing/gui_harness.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstring>
#include <functional>

namespace qb::gui_test {
namespace {

// Runs `f` with the first top-level window titled "quillbox" that is the main window (not
// GTK's small leader window); false when there is none.
bool with_main_window(const std::function<void(Display*, Window, const XWindowAttributes&)>& f) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        XWindowAttributes attrs{};
        if (std::strcmp(name, "quillbox") == 0 && XGetWindowAttributes(display, children[i], &attrs) &&
            attrs.width > 100) {
          f(display, children[i], attrs);
          found = true;
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace

bool main_window_viewable() {
  bool viewable = false;
  with_main_window(
      [&](Display*, Window, const XWindowAttributes& attrs) { viewable = attrs.map_state == IsViewable; });
  return viewable;
}

bool request_main_window_close() {
  return with_main_window([](Display* display, Window window, const XWindowAttributes&) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  });
}

}  // namespace qb::gui_test
