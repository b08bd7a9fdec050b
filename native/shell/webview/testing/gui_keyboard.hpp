#pragma once

// Typing into a top-level window of the application as a user's keyboard would, through XTEST:
// for the native dialogs a WebDriver cannot reach.

#include <string>
#include <string_view>
#include <vector>

namespace qb::gui_test {

// Gives the window with this title the keyboard focus and presses the keys named by their X
// keysym names together, then releases them ({"Control_L", "l"}); false when there is no such
// window or key.
bool press_keys(const std::string& window_title, const std::vector<std::string>& keysyms);

// Types printable ASCII text into the window with this title, with Shift where a character
// needs it; false when there is no such window or a character has no key.
bool type_text(const std::string& window_title, std::string_view text);

}  // namespace qb::gui_test
