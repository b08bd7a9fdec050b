#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qb::shell::webview {

// The picture shown under the pointer while a file is dragged out: a JPEG, PNG or WebP file
// (by its extension, case-insensitive) scaled to fit 128 × 128 keeping its aspect, as PNG
// bytes; the built-in 32 × 32 picture for every other file and for any failure. Pictures over
// 16384 pixels on a side or 64 megapixels are not decoded. Never fails.
std::vector<std::uint8_t> drag_preview_image(const std::string& path);

// The built-in picture: PNG, 32 × 32, RGBA.
std::span<const std::uint8_t> fallback_drag_image();

}  // namespace qb::shell::webview
