#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_assets.hpp"
#include "config/window_icons.hpp"
#include "core/result.hpp"

namespace qb::config {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<std::string> authors;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// The one window of the application.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path inside the embedded page
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;  // created hidden; revealed after the first page load
  bool centered = false;
  Rgba background;
  // The window's icon at every size it is drawn in, smallest first.
  std::span<const WindowIcon> icons;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool shadow = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool file_drops = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a two-line minisign public key file
};

// The page's origin and the local-file origin the page reads synced files from.
inline constexpr std::string_view kPageScheme = "quillbox";
inline constexpr std::string_view kPageOrigin = "quillbox://localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// The fixed configuration the desktop shell is built with.
struct PackagedConfig {
  PackageInfo package;
  WindowConfig window;
  std::string content_security_policy;
  // The shell's own commands the page may call ("plugin:window|show", ...); everything else under
  // "plugin:" is refused.
  std::vector<std::string> granted_plugin_commands;
  UpdaterConfig updater;
  EmbeddedAssets assets;
};

// The application's name, version and identifier: the only place they are written.
PackageInfo package_info();

// The page's content security policy, sent with every response of the page scheme.
std::string content_security_policy();

// Assembles the configuration around the page's embedded files. Fails only when the table has
// no "/index.html", which would leave the window blank.
Result<PackagedConfig> generated_context(EmbeddedAssets assets);

}  // namespace qb::config
