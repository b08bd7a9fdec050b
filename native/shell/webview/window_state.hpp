#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::shell::webview {

// What is restored of a window at the next launch. Visibility is never kept: the window always
// starts hidden and is revealed after its page has loaded.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  std::optional<int> x;  // absent where the display server does not tell positions
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
};

using WindowStates = std::map<std::string, WindowGeometry, std::less<>>;

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// Reads the state file's text. Entries that are not objects with positive integer sizes are
// skipped, so one damaged entry does not cost the others.
Result<WindowStates> parse_window_states(std::string_view text);
std::string serialize_window_states(const WindowStates& states);

// Reads the file; a missing file is an empty state.
Result<WindowStates> load_window_states(const std::filesystem::path& file);
// Writes the file through a temporary sibling, so a crash never leaves it half-written.
Status save_window_states(const std::filesystem::path& file, const WindowStates& states);

// A restored size never goes below the window's minimum or above a sane bound.
WindowGeometry clamp_geometry(WindowGeometry geometry, int min_width, int min_height);

// The part of a monitor windows may use (without panels and docks).
struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Shrinks the window to the work area and, when it has a position, moves it fully inside. Wins
// over the window's minimum size: a window larger than its screen cannot be used at all.
WindowGeometry fit_into_work_area(WindowGeometry geometry, const WorkArea& area);

}  // namespace qb::shell::webview
