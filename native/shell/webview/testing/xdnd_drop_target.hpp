#pragma once

// A drop target of another program, as a file manager's window is one: a plain X11 window that
// speaks XDND, driven with synthetic input (XTEST) so a test can drop or cancel a drag that the
// application started.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qb::gui_test {

class XdndDropTarget {
 public:
  // Maps a window at (x, y) of the given size above every other window and holds the pointer's
  // first button down over it, as a user does before dragging.
  XdndDropTarget(int x, int y, int width, int height);
  ~XdndDropTarget();
  XdndDropTarget(const XdndDropTarget&) = delete;
  XdndDropTarget& operator=(const XdndDropTarget&) = delete;

  bool ready() const;
  // Moves the pointer over the window until a drag offers itself there, and accepts it as a copy.
  bool wait_for_drag(std::chrono::milliseconds timeout);
  // Lets the button go, takes the drop and reports it finished; the "text/uri-list" received.
  std::optional<std::string> drop(std::chrono::milliseconds timeout);
  // Presses Escape, then lets the button go.
  void cancel_with_escape();
  // What the window received so far, for failure messages.
  std::string seen_events() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb::gui_test
