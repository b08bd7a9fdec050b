#pragma once

#include <cstdint>
#include <span>

namespace qb::config {

// One size of the application's icon (drawn by tools/make_icons.py): its side in pixels and its
// PNG bytes, compiled into the executable.
struct WindowIcon {
  int size = 0;
  std::span<const std::uint8_t> png;
};

// The icon at 16, 32, 128 and 256 (128 at double density) pixels, smallest first.
std::span<const WindowIcon> window_icons();

}  // namespace qb::config
