// Kept apart from the HTTP client: Xlib's macros (Status, Success, None) collide with names
// there and in our headers, which therefore come first.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include "shell/webview/testing/gui_harness.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <functional>

namespace qb::gui_test {
namespace {

// Runs `f` with the first top-level window with this title that is more than GTK's small
// leader window; false when there is none.
bool with_window(const char* title,
                 const std::function<void(Display*, Window, const XWindowAttributes&)>& f) {
  // The connection lives only as long as this call, so `f` must not keep the display or the
  // window. True means that `f` ran, not that what it did succeeded.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  bool found = false;
  // Only direct children of the root are looked at, which finds application windows as long as no
  // manager has put them inside frames.
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        XWindowAttributes attrs{};
        // The title is compared first, so attributes are requested just for windows that bear it.
        if (std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attrs) &&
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

bool with_main_window(const std::function<void(Display*, Window, const XWindowAttributes&)>& f) {
  return with_window("quillbox", f);
}

}  // namespace

bool window_viewable(const std::string& title) {
  // Stays false when no window has the title, so a missing window and an unmapped one look the
  // same to the caller.
  bool viewable = false;
  with_window(title.c_str(), [&](Display*, Window, const XWindowAttributes& attrs) {
    viewable = attrs.map_state == IsViewable;
  });
  return viewable;
}

bool main_window_viewable() {
  bool viewable = false;
  with_main_window(
      [&](Display*, Window, const XWindowAttributes& attrs) { viewable = attrs.map_state == IsViewable; });
  return viewable;
}

bool request_main_window_close() {
  return with_main_window([](Display* display, Window window, const XWindowAttributes&) {
    // This is the message a window manager sends when the user presses the close button: the
    // application is asked to close and may run its own exit steps. A true result means only that
    // a window was found and the request sent, so callers still wait for the process to end.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask, the server delivers the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  });
}

std::optional<ScreenRect> main_window_rect() {
  std::optional<ScreenRect> rect;
  with_main_window([&](Display*, Window, const XWindowAttributes& attrs) {
    // Top-level windows are children of the root without a window manager: their position is
    // the screen position.
    rect = ScreenRect{attrs.x, attrs.y, attrs.width + 2 * attrs.border_width,
                      attrs.height + 2 * attrs.border_width};
  });
  return rect;
}

std::vector<int> main_window_icon_sizes() {
  std::vector<int> sizes;
  with_main_window([&](Display* display, Window window, const XWindowAttributes&) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    // The limit of 1 << 22 items is far above what four icons of 16, 32, 128 and 256 pixels take,
    // 83208 items in all. Leaving early keeps the list empty.
    if (XGetWindowProperty(display, window, icon, 0, 1 << 22, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
      return;
    // Width, height, then width x height pixels, one image after the other; Xlib hands 32-bit
    // items over as longs.
    const auto* items = reinterpret_cast<const long*>(data);
    // Only the two header items are read, and the condition keeps both inside the data. A 16 x 16
    // icon fills 2 + 256 items, so the next header is at 258.
    for (unsigned long at = 0; at + 2 <= count;) {
      const long width = items[at], height = items[at + 1];
      // A size that is not positive cannot lead to the next header, so the sizes found so far are
      // kept.
      if (width <= 0 || height <= 0) break;
      // An icon that is not square is listed as -1, which makes a comparison with expected sizes
      // fail visibly. The order is that of the property.
      sizes.push_back(static_cast<int>(width == height ? width : -1));
      at += 2 + static_cast<unsigned long>(width * height);
    }
    XFree(data);
  });
  return sizes;
}

void return_x_errors_to_callers() {
  // Xlib's default handler ends the process on an error such as a window destroyed between being
  // listed and being queried. With this one the failing call just returns its failure value. The
  // handler applies to the whole process, not to one connection.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

ScreenRect screen_rect() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  ScreenRect rect{0, 0, DisplayWidth(display, DefaultScreen(display)),
                  DisplayHeight(display, DefaultScreen(display))};
  XCloseDisplay(display);
  return rect;
}

ScreenPixels capture_screen() {
  ScreenPixels pixels;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return pixels;
  auto area = screen_rect();
  // The root's image includes the windows shown on top of it, so this is the screen as a user sees
  // it. On failure the pixels stay empty, which callers test for.
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image) {
    pixels.width = area.width;
    pixels.height = area.height;
    pixels.rgb.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x)
        pixels.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return pixels;
}

ScreenPixels capture_painted_screen(std::chrono::milliseconds timeout) {
  auto shows_the_page = [](const ScreenPixels& pixels) {
    auto window = main_window_rect();
    // A window of one flat colour has not drawn its page yet, so a single pixel unlike the first
    // one is enough to tell.
    if (!window || pixels.rgb.empty()) return false;
    auto first = pixels.at(window->x, window->y);
    // The scan is cut at the screen's right and bottom edges, since a window may reach past them.
    for (int y = window->y; y < std::min(window->y + window->height, pixels.height); ++y) {
      for (int x = window->x; x < std::min(window->x + window->width, pixels.width); ++x) {
        if (pixels.at(x, y) != first) return true;
      }
    }
    return false;
  };
  ScreenPixels last = capture_screen();
  wait_until(
      [&] {
        auto next = capture_screen();
        // Two captures in a row must be identical, and the window must show more than one colour;
        // stillness alone would accept a blank window.
        bool settled = next.rgb == last.rgb && shows_the_page(next);
        // Each capture is compared with the one just before it, not with the first. When the time
        // runs out the latest capture is returned all the same, so the result may be unsettled or
        // empty.
        last = std::move(next);
        return settled;
      },
      timeout);
  return last;
}

bool save_png(const ScreenPixels& pixels, const std::filesystem::path& file) {
  if (pixels.rgb.empty()) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, pixels.width, pixels.height);
  if (!pixbuf) return false;
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      auto rgb = pixels.at(x, y);
      // Rows may be padded, so the stride is used rather than width x 3. With a stride of 16,
      // pixel (2, 1) starts at byte 16 + 6 = 22.
      guchar* out = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 3;
      // The casts keep the low byte: 0x1e2f40 is written as 1e, 2f, 40.
      out[0] = static_cast<guchar>(rgb >> 16);
      out[1] = static_cast<guchar>(rgb >> 8);
      out[2] = static_cast<guchar>(rgb);
    }
  }
  std::error_code ec;
  // The error code only keeps this from throwing; a folder that could not be made shows up as a
  // failed save below.
  std::filesystem::create_directories(file.parent_path(), ec);
  // The first null declines error details, and the second ends the list of PNG options.
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace qb::gui_test
