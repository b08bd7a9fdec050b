// Xlib's macros (Status, None, Bool) collide with names in our headers, which come first.
#include "shell/webview/testing/xdnd_drop_target.hpp"

#include <poll.h>

#include <thread>
#include <vector>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace qb::gui_test {

// The target's X connection and the state of one drag. `source` is the window the drag comes from,
// learned from each position message; replies go there, so send() has a real addressee only after
// answer_position() has matched once.
struct XdndDropTarget::Impl {
  Display* display = nullptr;
  Window window = 0;
  Window source = 0;
  std::string seen;
  int center_x = 0, center_y = 0;
  Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list, property;

  Atom atom(const char* name) { return XInternAtom(display, name, False); }

  // Sends an XDND reply to the drag's source. Slot 0 names this window as the sender, and slot 3
  // stays zero from the initialiser. The sync pushes the message out at once, since the source may
  // be waiting for it.
  void send(Atom type, long l1, long l2, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = source;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(window);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, source, False, NoEventMask, &event);
    XSync(display, False);
  }

  // Waits up to `ms` for the next event of the window.
  bool next_event(XEvent& event, int ms) {
    // Events may already sit in Xlib's own queue, where poll() on the socket would not see them
    // and would wait the full time.
    if (!XPending(display)) {
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      if (::poll(&fd, 1, ms) <= 0) return false;
    }
    // Readable bytes need not form an event, and XNextEvent would block without one.
    if (!XPending(display)) return false;
    XNextEvent(display, &event);
    // Client messages are logged by atom name, other events by number: a SelectionNotify shows as
    // "31".
    if (event.type == ClientMessage) {
      char* name = XGetAtomName(display, event.xclient.message_type);
      seen += std::string(name ? name : "?") + " ";
      if (name) XFree(name);
    } else {
      seen += std::to_string(event.type) + " ";
    }
    return true;
  }

  // Answers a position with "accepted, as a copy"; true when the event was one.
  bool answer_position(const XEvent& event) {
    if (event.type != ClientMessage || event.xclient.message_type != position) return false;
    source = static_cast<Window>(event.xclient.data.l[0]);
    // The 1 is the accept bit. The zero rectangle names no area in which the source could stop
    // sending positions.
    send(status, 1, 0, static_cast<long>(copy));
    return true;
  }
};

XdndDropTarget::XdndDropTarget(int x, int y, int width, int height) : impl_(std::make_unique<Impl>()) {
  auto& d = *impl_;
  d.display = XOpenDisplay(nullptr);
  // Without a display no window exists: ready() reports false and the destructor has nothing to
  // undo.
  if (!d.display) return;
  d.aware = d.atom("XdndAware");
  d.enter = d.atom("XdndEnter");
  d.position = d.atom("XdndPosition");
  d.status = d.atom("XdndStatus");
  d.leave = d.atom("XdndLeave");
  d.drop = d.atom("XdndDrop");
  d.finished = d.atom("XdndFinished");
  d.selection = d.atom("XdndSelection");
  d.copy = d.atom("XdndActionCopy");
  d.uri_list = d.atom("text/uri-list");
  d.property = d.atom("QB_DROPPED");

  XSetWindowAttributes attributes{};
  // Keeps a window manager from placing or framing the window, so the centre computed below is
  // really its centre on the screen.
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d.display, DefaultScreen(d.display));
  d.window = XCreateWindow(d.display, DefaultRootWindow(d.display), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attributes);
  // Xlib takes 32-bit property items as an array of long, even where long has 64 bits. The value
  // is the XDND version offered to sources.
  const long version = 5;
  XChangeProperty(d.display, d.window, d.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XMapRaised(d.display, d.window);
  XSync(d.display, False);
  d.center_x = x + width / 2;
  d.center_y = y + height / 2;
  // The pointer moves first, so that the press lands on this window; x = 100 with width 300 puts
  // it at 250.
  XTestFakeMotionEvent(d.display, -1, d.center_x, d.center_y, CurrentTime);
  XTestFakeButtonEvent(d.display, 1, True, CurrentTime);
  XSync(d.display, False);
}

XdndDropTarget::~XdndDropTarget() {
  if (!impl_->display) return;
  // Undoes the constructor's press in case neither drop() nor cancel_with_escape() ran, so the
  // display is not left with the button held.
  XTestFakeButtonEvent(impl_->display, 1, False, CurrentTime);
  XDestroyWindow(impl_->display, impl_->window);
  XCloseDisplay(impl_->display);
}

std::string XdndDropTarget::seen_events() const { return impl_->seen; }

bool XdndDropTarget::ready() const { return impl_->display != nullptr; }

bool XdndDropTarget::wait_for_drag(std::chrono::milliseconds timeout) {
  auto& d = *impl_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int step = 0; std::chrono::steady_clock::now() < deadline; ++step) {
    // The application's window may come up late and cover this one: stay on top. Each small
    // move is a motion the drag reacts to once it has started.
    XRaiseWindow(d.display, d.window);
    // The offset cycles through 0, 1, 2, so each step is a real motion yet stays within two pixels
    // of the centre.
    XTestFakeMotionEvent(d.display, -1, d.center_x + step % 3, d.center_y, CurrentTime);
    XSync(d.display, False);
    XEvent event;
    // Takes events until 50 ms pass without one, then nudges the pointer again. Other messages,
    // such as XdndEnter, are only logged.
    while (d.next_event(event, 50)) {
      if (d.answer_position(event)) return true;
    }
  }
  return false;
}

// The release makes the source send its drop message; the data is then requested, and arrives as a
// later event of the same loop. Returns nothing on a timeout or when the source refuses the
// conversion.
std::optional<std::string> XdndDropTarget::drop(std::chrono::milliseconds timeout) {
  auto& d = *impl_;
  XTestFakeButtonEvent(d.display, 1, False, CurrentTime);
  XSync(d.display, False);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  XEvent event;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!d.next_event(event, 100)) continue;
    // Positions sent before the release can still arrive, and the source expects a status for them
    // before it goes on.
    if (d.answer_position(event)) continue;
    if (event.type == ClientMessage && event.xclient.message_type == d.drop) {
      // Asks the selection's owner to write the list into our property, using the timestamp the
      // drop message carries.
      XConvertSelection(d.display, d.selection, d.uri_list, d.property, d.window,
                        static_cast<Time>(event.xclient.data.l[2]));
      XSync(d.display, False);
    } else if (event.type == SelectionNotify) {
      // A zero property is the owner's refusal to convert.
      if (event.xselection.property == 0) return std::nullopt;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      // The length is in 32-bit units, so this reads up to 4 MiB; True deletes the property once
      // it has been read to the end.
      XGetWindowProperty(d.display, d.window, d.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                         &count, &left, &data);
      std::string uris(reinterpret_cast<char*>(data), count);
      if (data) XFree(data);
      // Sent only after the data has been copied, because the source may discard it on this
      // message. Here 1 means accepted, followed by the action taken.
      d.send(d.finished, 1, static_cast<long>(d.copy), 0);
      return uris;
    }
  }
  return std::nullopt;
}

void XdndDropTarget::cancel_with_escape() {
  auto& d = *impl_;
  const KeyCode escape = XKeysymToKeycode(d.display, XK_Escape);
  XTestFakeKeyEvent(d.display, escape, True, CurrentTime);
  XTestFakeKeyEvent(d.display, escape, False, CurrentTime);
  XSync(d.display, False);
  // Gives the source time to end the drag on Escape while the button is still down; an immediate
  // release could count as a drop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(d.display, 1, False, CurrentTime);
  XSync(d.display, False);
}

}  // namespace qb::gui_test
