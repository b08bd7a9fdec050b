/*
 * Makes a small PNG preview of a picture file, with a built-in image as the answer whenever a step
 * does not succeed. The checks run from cheap to costly: the extension first, then the format and
 * size from the file's header, and only then the full decoding. The decoded picture is scaled to
 * fit a square and encoded again as PNG in memory. Failures are not reported to the caller, which
 * receives PNG bytes either way.
 */
#include "shell/webview/drag_preview_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

namespace qb::shell::webview {
namespace {

constexpr int kPreviewSide = 128;
constexpr int kMaxSide = 16384;
// The side limit alone would admit 16384 × 16384, about 268 million pixels, so the area is limited
// as well. Exactly 8000 × 8000 still passes.
constexpr std::int64_t kMaxPixels = 64LL * 1000 * 1000;

// A grey page with a folded corner.
constexpr std::uint8_t kFallbackPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a, 0xf4, 0x00,
    0x00, 0x00, 0x5f, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x18, 0x05, 0x83, 0x15, 0x44, 0x25,
    0xe5, 0xfd, 0x27, 0x07, 0x53, 0xd5, 0x01, 0x6f, 0xde, 0x7f, 0x26, 0x19, 0x53, 0xcd, 0x11, 0xe4, 0x3a,
    0x80, 0x6a, 0x8e, 0xa0, 0xc4, 0x01, 0x54, 0x71, 0x04, 0xa5, 0x0e, 0xa0, 0xd8, 0x11, 0xd4, 0x70, 0x00,
    0x45, 0x8e, 0xa0, 0x96, 0x03, 0xc8, 0x76, 0xc4, 0xa8, 0x03, 0xd0, 0x1d, 0x30, 0x6d, 0xde, 0x2a, 0x92,
    0xf0, 0x68, 0x14, 0x8c, 0xa6, 0x81, 0xd1, 0x28, 0x18, 0x4d, 0x03, 0xa3, 0x51, 0x30, 0xea, 0x80, 0x51,
    0x07, 0x0c, 0x0f, 0x07, 0x50, 0x13, 0x8f, 0x76, 0xf5, 0x06, 0x2d, 0x00, 0x00, 0x2c, 0x87, 0xc0, 0xaa,
    0x4e, 0x55, 0xd3, 0xb6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::vector<std::uint8_t> fallback() {
  auto bytes = fallback_drag_image();
  return {bytes.begin(), bytes.end()};
}

// The GdkPixbuf format a decodable extension names; none for every other file.
std::optional<std::string_view> format_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // Only the last path component counts, so the dot in "/a.png/readme" names no extension. Without
  // a slash the whole path is the name.
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const auto dot = name.find_last_of('.');
  // A dot in first place marks a hidden file: ".png" has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Both spellings map to the one name GdkPixbuf uses, because the result is later compared with
  // the format found in the file.
  if (extension == "jpg" || extension == "jpeg") return "jpeg";
  if (extension == "png") return "png";
  if (extension == "webp") return "webp";
  return std::nullopt;
}

template <class T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref<GdkPixbuf>>;

}  // namespace

std::span<const std::uint8_t> fallback_drag_image() { return kFallbackPng; }

std::vector<std::uint8_t> drag_preview_image(const std::string& path) {
  auto format = format_of(path);
  if (!format) return fallback();

  // The header tells the format and size before anything is decoded: a file whose bytes are
  // not what its extension says, or a picture too large to decode safely, shows the fallback.
  int width = 0, height = 0;
  GdkPixbufFormat* found = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  if (!found || width <= 0 || height <= 0) return fallback();
  // The name is a copy to be freed, while the format itself belongs to GdkPixbuf.
  gchar* found_name = gdk_pixbuf_format_get_name(found);
  const bool matches = found_name && *format == found_name;
  g_free(found_name);
  if (!matches || width > kMaxSide || height > kMaxSide ||
      static_cast<std::int64_t>(width) * height > kMaxPixels) {
    return fallback();
  }

  GError* error = nullptr;
  PixbufPtr picture(gdk_pixbuf_new_from_file(path.c_str(), &error));
  // Clearing also resets the pointer to null, which the save below needs before it can use the
  // same variable.
  g_clear_error(&error);
  if (!picture) return fallback();
  width = gdk_pixbuf_get_width(picture.get());
  height = gdk_pixbuf_get_height(picture.get());
  // The smaller ratio makes both sides fit: 1000 × 500 gives min(0.128, 0.256) and so 128 × 64. A
  // 64 × 32 picture has factor 2 and grows to the same size.
  const double factor =
      std::min(static_cast<double>(kPreviewSide) / width, static_cast<double>(kPreviewSide) / height);
  // Rounding can reach zero: 2000 × 1 has factor 0.064, so its height would be 0, and scaling
  // needs at least one pixel.
  const int new_width = std::max(1, static_cast<int>(std::lround(width * factor)));
  const int new_height = std::max(1, static_cast<int>(std::lround(height * factor)));
  PixbufPtr scaled(gdk_pixbuf_scale_simple(picture.get(), new_width, new_height, GDK_INTERP_BILINEAR));
  if (!scaled) return fallback();

  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "png", &error, nullptr)) {
    g_clear_error(&error);
    return fallback();
  }
  // The bytes are copied because the buffer comes from GLib and has to go back through g_free.
  std::vector<std::uint8_t> png(reinterpret_cast<std::uint8_t*>(buffer),
                                reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return png;
}

}  // namespace qb::shell::webview
