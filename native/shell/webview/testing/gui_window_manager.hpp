#pragma once

// A real window manager on the test's X server, for what only a manager does: maximising,
// minimising, and keeping the window's state where other programs read it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/webview/testing/gui_harness.hpp"

namespace qb::gui_test {

// Openbox on the environment's display, ended when the object goes.
class WindowManager {
 public:
  explicit WindowManager(const GuiEnvironment& env);
  // Whether the manager has taken the screen (it announces itself on the root window).
  bool running() const;
  // What openbox said, and the display and the X server's own log, for a manager that never
  // took the screen.
  std::string log() const;

 private:
  std::filesystem::path root_;
  std::optional<Process> process_;
};

// The managed window with this title: its place on the screen (inside the manager's frame) and
// the states the manager keeps for it ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_HIDDEN" …);
// nothing while the manager lists no such window.
struct ManagedWindow {
  ScreenRect rect;
  std::vector<std::string> states;
  bool has(const std::string& state) const;
};
std::optional<ManagedWindow> managed_window(const std::string& title);

// Presses and releases the primary button `count` times at this point of the screen, as a
// user's mouse does (through XTEST), with `gap_ms` between clicks.
bool click_screen(int x, int y, int count = 1, int gap_ms = 80);

}  // namespace qb::gui_test
