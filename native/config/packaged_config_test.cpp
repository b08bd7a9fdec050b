/*
 * Checks the assembled configuration: window values, icons, granted commands, policy text and the
 * refusal of a page without an index. The tests that call generated_context use a one-record table
 * over an empty blob, which is enough because it reads only the paths. Expected values are written
 * out as literals, so a deliberate change to the configuration has to be repeated here.
 */
#include "config/packaged_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qb::config {
namespace {

// An array cannot have length zero, so one byte stands behind the empty blob; span(kNoBytes, 0)
// never exposes it.
constexpr std::uint8_t kNoBytes[1] = {0};

TEST(PackagedConfig, DescribesTheHiddenMainWindow) {
  const EmbeddedAssetRecord records[] = {{"/index.html", 0, 0, 0}};
  auto config = generated_context(EmbeddedAssets(records, std::span(kNoBytes, 0)));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->package.identifier, "com.tarnove.quillbox");
  EXPECT_EQ(config->package.version, "0.2.0");
  EXPECT_EQ(config->package.description, "MyMiniFactory library sync desktop app");
  const auto& w = config->window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "quillbox");
  EXPECT_FALSE(w.visible);  // revealed only after the first page load
  EXPECT_EQ(w.width, 1600);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 680);
  EXPECT_EQ(w.background.red, 11);
  EXPECT_EQ(w.background.green, 12);
  EXPECT_EQ(w.background.blue, 15);
  EXPECT_EQ(config->updater.endpoints.size(), 1u);
  // Only the end of the address is compared, so the host can change without breaking this test.
  EXPECT_TRUE(config->updater.endpoints[0].ends_with("/quillbox/latest.json"));
}

// A big-endian 32-bit field of a PNG header.
std::uint32_t png_field(std::span<const std::uint8_t> png, std::size_t at) {
  // Each byte is widened to unsigned 32 bits first; otherwise it would promote to int, and
  // shifting by 24 could reach the sign bit. The bytes 00 00 01 00 give 256. The caller must make
  // sure four bytes exist at `at`.
  return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
         std::uint32_t{png[at + 3]};
}

TEST(PackagedConfig, GivesTheWindowItsIconAtEverySizeADesktopDraws) {
  const EmbeddedAssetRecord records[] = {{"/index.html", 0, 0, 0}};
  auto config = generated_context(EmbeddedAssets(records, std::span(kNoBytes, 0)));
  ASSERT_TRUE(config) << config.error();
  std::vector<int> sizes;
  for (const auto& icon : config->window.icons) {
    SCOPED_TRACE(icon.size);
    sizes.push_back(icon.size);
    // A PNG whose header says the size it is listed under.
    ASSERT_GT(icon.png.size(), 24u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), icon.png.begin()));
    // The 8-byte signature is followed by the first chunk's 4-byte length and 4-byte type, so the
    // width starts at 16 and the height at 20. The length check above covers both reads.
    EXPECT_EQ(png_field(icon.png, 16), static_cast<std::uint32_t>(icon.size));
    EXPECT_EQ(png_field(icon.png, 20), static_cast<std::uint32_t>(icon.size));
  }
  // Comparing the whole list also fixes the order and catches a missing or extra size.
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 128, 256}));
}

TEST(PackagedConfig, RefusesAPageWithoutIndex) {
  // Without an index the window would open blank; start-up must stop instead.
  const EmbeddedAssetRecord records[] = {{"/assets/app.js", 0, 0, 0}};
  auto config = generated_context(EmbeddedAssets(records, std::span(kNoBytes, 0)));
  // Only the failure counts here, so the wording of the error is free to change.
  ASSERT_FALSE(config);
}

TEST(PackagedConfig, GrantsOnlyTheShellCommandsThePageUses) {
  const EmbeddedAssetRecord records[] = {{"/index.html", 0, 0, 0}};
  auto config = generated_context(EmbeddedAssets(records, std::span(kNoBytes, 0)));
  ASSERT_TRUE(config);
  const auto& granted = config->granted_plugin_commands;
  auto has = [&](std::string_view c) {
    return std::find(granted.begin(), granted.end(), c) != granted.end();
  };
  EXPECT_TRUE(has("plugin:dialog|open"));
  EXPECT_TRUE(has("plugin:path|home_dir"));
  EXPECT_TRUE(has("plugin:path|join"));
  EXPECT_TRUE(has("plugin:opener|open_url"));
  EXPECT_TRUE(has("plugin:window|show"));
  EXPECT_TRUE(has("plugin:window|start_dragging"));
  EXPECT_TRUE(has("plugin:crash-report|envelope"));
  EXPECT_TRUE(has("plugin:crash-report|breadcrumb"));
  EXPECT_TRUE(has("plugin:analytics|track_event"));
  // Grants go by full name: allowing "plugin:dialog|open" must not bring in its sibling "save",
  // nor a plugin that has no entry at all.
  EXPECT_FALSE(has("plugin:dialog|save"));
  EXPECT_FALSE(has("plugin:fs|read_file"));
}

TEST(ContentSecurityPolicy, ListsTheDirectivesInOrder) {
  // The schemes are spelled out instead of taken from the constants, so changing a constant shows
  // up as a changed policy.
  EXPECT_EQ(
      content_security_policy(),
      "default-src 'self' blob:; "
      "img-src 'self' asset: asset://localhost https://dl.myminifactory.com https://*.myminifactory.com "
      "data:; "
      "style-src 'self' 'unsafe-inline'; "
      "connect-src 'self' quillbox: https: asset: asset://localhost; "
      "worker-src 'self' blob:");
}

}  // namespace
}  // namespace qb::config
