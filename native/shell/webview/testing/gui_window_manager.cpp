// Kept apart from the HTTP client: Xlib's macros (Status, Success, None) collide with names
// there and in our headers, which therefore come first.
#include "shell/webview/testing/gui_window_manager.hpp"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace qb::gui_test {
namespace {

// The window list property of the root, or of a window: each value an X window or atom.
std::vector<unsigned long> long_list(Display* display, Window window, const char* property, Atom type) {
  // Xlib hands 32-bit items over as unsigned longs whatever the machine's word size, hence the
  // format check before the cast. The length of 4096 counts 32-bit units, so at most 4096 values
  // come back. A property that is absent or of another type gives an empty list.
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False, type,
                         &actual, &format, &count, &after, &data) == 0 &&
      data && format == 32) {
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace

// Returns without waiting for openbox to take the screen; running() is what tells a caller that it
// has.
WindowManager::WindowManager(const GuiEnvironment& env) : root_(env.root()) {
  // Started once the server takes connections, so that it never gives up on the display.
  wait_until(
      [] {
        Display* display = XOpenDisplay(nullptr);
        if (display) XCloseDisplay(display);
        return display != nullptr;
      },
      kStartTimeout);
  process_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, env.root());
}

std::string WindowManager::log() const {
  const char* display = std::getenv("DISPLAY");
  std::ifstream server_log(root_ / "xvfb.log");
  std::ostringstream text;
  // The server's log goes last because inserting an empty or unopened file buffer sets the
  // stream's fail bit, and later insertions would then be dropped. What was written before it is
  // kept.
  text << (process_ ? process_->output() : "openbox not started") << "\nDISPLAY=" << (display ? display : "")
       << "\nxvfb.log:\n"
       << server_log.rdbuf();
  return text.str();
}

bool WindowManager::running() const {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // A manager that follows the EWMH convention sets this root property when it takes over, so an
  // empty list means none is in charge yet. Each call uses its own connection, which lets a test
  // poll it.
  bool announced =
      !long_list(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  XCloseDisplay(display);
  return announced;
}

bool ManagedWindow::has(const std::string& state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::optional<ManagedWindow> managed_window(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<ManagedWindow> found;
  const Window root = DefaultRootWindow(display);
  // The manager's own list is used rather than the root's children, since a managing program may
  // put each window inside a frame, and the frame would then be the root's child.
  for (unsigned long client : long_list(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    char* name = nullptr;
    XWindowAttributes attrs{};
    const Window window = static_cast<Window>(client);
    const bool match = XFetchName(display, window, &name) && name && std::strcmp(name, title.c_str()) == 0 &&
                       XGetWindowAttributes(display, window, &attrs) && attrs.width > 100;
    // The name is freed before the match is acted on, so both outcomes release it.
    if (name) XFree(name);
    if (!match) continue;
    ManagedWindow managed;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be the frame. Translating
    // the window's own corner gives the screen position: a window at (1, 20) in a frame at (100,
    // 50) is reported at (101, 70).
    XTranslateCoordinates(display, window, root, 0, 0, &managed.rect.x, &managed.rect.y, &child);
    managed.rect.width = attrs.width;
    managed.rect.height = attrs.height;
    for (unsigned long atom : long_list(display, window, "_NET_WM_STATE", XA_ATOM)) {
      char* state = XGetAtomName(display, static_cast<Atom>(atom));
      if (state) {
        managed.states.emplace_back(state);
        XFree(state);
      }
    }
    found = std::move(managed);
    break;
  }
  XCloseDisplay(display);
  return found;
}

bool click_screen(int x, int y, int count, int gap_ms) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return false;
  }
  // Screen -1 means the one the pointer is on. The sync has the server handle the motion before
  // the first press.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  for (int i = 0; i < count; ++i) {
    // The gap comes before each click but the first, so there is no wait after the last. With two
    // clicks and a gap of 80 ms, the presses are about 100 ms apart: 20 ms held, then 80 ms
    // released.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return true;
}

}  // namespace qb::gui_test
