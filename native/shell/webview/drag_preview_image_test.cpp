/*
 * Runs the preview code on pictures and other files written to a temporary folder. The fixture's
 * helpers create each file and return its path, and size_of decodes the result to learn its
 * dimensions. A single table holds the cases, where a size of 32 × 32 stands for the built-in
 * image, so no real picture in it may scale to that size.
 */
#include "shell/webview/drag_preview_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace qb::shell::webview {
namespace {

class DragPreviewImage : public ::testing::Test {
 protected:
  std::string picture(const std::string& name, int width, int height, const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    // The colour is given as RGBA, so the last byte ff makes the picture opaque.
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    auto path = (folder_ / name).string();
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr));
    g_object_unref(pixbuf);
    return path;
  }
  std::string bytes(const std::string& name, const std::string& content) {
    auto path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  qb::testing::TempDir dir_{"drag-preview"};
  // Initialised from dir_, which therefore has to be declared first.
  const std::filesystem::path folder_ = dir_.path();
};

// The size of a PNG, or 0 × 0 when it cannot be read.
std::pair<int, int> size_of(const std::vector<std::uint8_t>& png) {
  // The loader accepts PNG only, so a preview of a JPEG or WebP file must really have been encoded
  // anew to yield a size.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  std::pair<int, int> size{0, 0};
  // Closing tells the loader that the data is complete; a truncated picture fails here or in the
  // write and leaves 0 × 0.
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  }
  g_object_unref(loader);
  return size;
}

TEST_F(DragPreviewImage, ScalesPicturesToFitAndFallsBackForEverythingElse) {
  // The built-in image is checked on its own first, as the table relies on its size.
  const auto fallback = fallback_drag_image();
  EXPECT_EQ(size_of({fallback.begin(), fallback.end()}), (std::pair{32, 32}));

  const std::string png_bytes = [&] {
    std::ifstream in(picture("source.png", 10, 10, "png"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // A PNG header claiming 20000 × 10 pixels, whatever follows it.
  std::string huge = png_bytes.substr(0, 33);
  // In a PNG the width follows 8 bytes of signature, 4 of length and 4 of chunk type, so it starts
  // at byte 16. It is stored with the high byte first: 0x4e20 is 20000. The 33 bytes kept above
  // are the signature and the whole header chunk.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x4e, huge[19] = 0x20;

  struct Case {
    std::string name;
    std::string path;
    std::pair<int, int> size;  // 32 × 32: the fallback
  } cases[] = {
      {"wide PNG, upper-case extension", picture("wide.PNG", 1000, 500, "png"), {128, 64}},
      {"small picture is enlarged", picture("small.png", 64, 32, "png"), {128, 64}},
      {"WebP", picture("photo.webp", 256, 128, "webp"), {128, 64}},
      {"tall JPEG", picture("tall.jpeg", 300, 1200, "jpeg"), {32, 128}},
      {"thin line keeps a pixel", picture("line.jpg", 2000, 1, "jpeg"), {128, 1}},
      {"model file", bytes("model.stl", "solid x"), {32, 32}},
      {"no extension", bytes("README", "text"), {32, 32}},
      {"leading dot only", bytes(".png", png_bytes), {32, 32}},
      {"not a JPEG", bytes("broken.jpg", "this is no picture"), {32, 32}},
      {"PNG bytes named JPEG", bytes("mislabelled.jpg", png_bytes), {32, 32}},
      {"too many pixels", bytes("huge.png", huge), {32, 32}},
      {"missing file", (folder_ / "gone.png").string(), {32, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = drag_preview_image(c.path);
    EXPECT_EQ(size_of(png), c.size);
    if (c.size == std::pair{32, 32}) {
      // Equal size alone would not prove the fallback, so these rows compare the bytes as well.
      EXPECT_TRUE(std::equal(png.begin(), png.end(), fallback.begin(), fallback.end()));
    }
  }
}

}  // namespace
}  // namespace qb::shell::webview
