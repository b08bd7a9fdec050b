/*
 * Sends synthetic key events through XTest to a window found by its title, so the application
 * receives them as real keyboard input. Both entry points open their own display connection, find
 * and focus the window, then run a callback that turns names or characters into keycodes. A true
 * result means the events were sent, not that the application has handled them.
 */
#include "shell/webview/testing/gui_keyboard.hpp"

// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <cstring>
#include <optional>

namespace qb::gui_test {
namespace {

// The viewable top-level window with this title; 0 when there is none.
Window find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes attrs{};
      if (XFetchName(display, children[i], &name) && name) {
        // The width test passes over windows of 100 pixels or less that carry the same title. Only
        // direct children of the root are searched.
        if (title == name && XGetWindowAttributes(display, children[i], &attrs) &&
            attrs.map_state == IsViewable && attrs.width > 100) {
          found = children[i];
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

struct Key {
  KeyCode code = 0;
  bool shift = false;
};

// Tries the key's plain level, then its shifted one, in the first layout group: on a US layout 'A'
// shares the key of 'a' and gives shift = true. A symbol found at neither level gives nothing.
std::optional<Key> key_for(Display* display, KeySym sym) {
  KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return std::nullopt;
  if (XkbKeycodeToKeysym(display, code, 0, 0) == sym) return Key{code, false};
  if (XkbKeycodeToKeysym(display, code, 0, 1) == sym) return Key{code, true};
  return std::nullopt;
}

// Opens the display, focuses the window and runs `f`; false when either is missing or `f` fails.
template <class F>
bool with_focused_window(const std::string& title, F f) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool ok = false;
  if (Window window = find_window(display, title)) {
    // Without a window manager the focus follows only an explicit request.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    ok = f(display);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return ok;
}

}  // namespace

bool press_keys(const std::string& window_title, const std::vector<std::string>& keysyms) {
  return with_focused_window(window_title, [&](Display* display) {
    // Every name is resolved before the first press, so an unknown one returns false with no key
    // left down. Shift is not added: "A" presses the same key as "a" unless "Shift_L" is listed
    // before it.
    std::vector<KeyCode> codes;
    for (const auto& name : keysyms) {
      KeySym sym = XStringToKeysym(name.c_str());
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (code == 0) return false;
      codes.push_back(code);
    }
    // Keys go down in order and up in reverse: Control_L, a gives Control down, a down, a up,
    // Control up. CurrentTime is 0, which XTest takes as no delay.
    for (auto code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      XTestFakeKeyEvent(display, *it, False, CurrentTime);
    return true;
  });
}

bool type_text(const std::string& window_title, std::string_view text) {
  return with_focused_window(window_title, [&](Display* display) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
      // Printable ASCII characters are their own keysyms.
      auto key = key_for(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
      // Characters before an unmapped one have already been typed when this returns false.
      if (!key) return false;
      if (key->shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
      XTestFakeKeyEvent(display, key->code, True, CurrentTime);
      XTestFakeKeyEvent(display, key->code, False, CurrentTime);
      if (key->shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    return true;
  });
}

}  // namespace qb::gui_test
