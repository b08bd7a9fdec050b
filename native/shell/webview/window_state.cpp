/*
 * Converts window geometries, keyed by window label, to JSON text and back, and corrects a
 * geometry to size limits or a work area. Loading reads a file and hands its text to the parser;
 * saving serializes and replaces the file atomically. Malformed JSON or a root that is no object
 * fails the whole load, while a bad entry costs only that window. The correcting functions change
 * a copy and touch no file.
 */
#include "shell/webview/window_state.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/errno_text.hpp"
#include "core/json.hpp"
#include "settings/private_file.hpp"

namespace qb::shell::webview {
namespace {

constexpr int kMaxExtent = 32767;  // X11's coordinate limit

// Gives nothing for a missing key, a non-integer such as 1.5, or a value beyond the limit such as
// 40000.
std::optional<int> read_int(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  auto value = it->get<std::int64_t>();
  if (value < -kMaxExtent || value > kMaxExtent) return std::nullopt;
  return static_cast<int>(value);
}

bool read_bool(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

Result<WindowStates> parse_window_states(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_object()) return fail("window state is not an object");
  WindowStates states;
  for (const auto& [label, entry] : parsed->items()) {
    if (!entry.is_object()) continue;
    auto width = read_int(entry, "width");
    auto height = read_int(entry, "height");
    // Without a usable size the entry is skipped, and the other windows keep theirs.
    if (!width || !height || *width <= 0 || *height <= 0) continue;
    WindowGeometry g;
    g.width = *width;
    g.height = *height;
    g.x = read_int(entry, "x");
    g.y = read_int(entry, "y");
    // A position counts only as a pair: if one coordinate is missing or out of range, the other is
    // dropped too.
    if (!g.x || !g.y) g.x = g.y = std::nullopt;
    g.maximized = read_bool(entry, "maximized", false);
    g.fullscreen = read_bool(entry, "fullscreen", false);
    g.decorated = read_bool(entry, "decorated", true);
    states.emplace(label, g);
  }
  return states;
}

std::string serialize_window_states(const WindowStates& states) {
  Json root = Json::object();
  for (const auto& [label, g] : states) {
    Json entry = {{"width", g.width},
                  {"height", g.height},
                  {"maximized", g.maximized},
                  {"fullscreen", g.fullscreen},
                  {"decorated", g.decorated}};
    if (g.x && g.y) {
      entry["x"] = *g.x;
      entry["y"] = *g.y;
    }
    root[label] = std::move(entry);
  }
  return root.dump(2);
}

Result<WindowStates> load_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // No file yet, as before the first save, is an empty set of states and not an error.
    if (errno == ENOENT) return WindowStates{};
    return fail(file.string() + ": " + qb::errno_text(errno));
  }
  std::string text(std::istreambuf_iterator<char>(in), {});
  return parse_window_states(text);
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  // Written like the configuration: a private folder, a temporary sibling never opened through a
  // symbolic link, then a rename.
  if (auto folder = settings::create_private_folder(file.parent_path()); !folder)
    return fail(file.parent_path().string() + ": " + folder.error());
  auto temp = file;
  temp += ".tmp";
  if (auto written = settings::replace_file_atomically(file, temp, serialize_window_states(states)); !written)
    return fail(file.string() + ": " + written.error());
  return {};
}

// Neither minimum may exceed kMaxExtent, since std::clamp needs its lower bound not above its
// upper one.
WindowGeometry clamp_geometry(WindowGeometry g, int min_width, int min_height) {
  g.width = std::clamp(g.width, min_width, kMaxExtent);
  g.height = std::clamp(g.height, min_height, kMaxExtent);
  return g;
}

WindowGeometry fit_into_work_area(WindowGeometry g, const WorkArea& area) {
  // An area without extent gives nothing to fit into, so the geometry stays as it is.
  if (area.width <= 0 || area.height <= 0) return g;
  g.width = std::min(g.width, area.width);
  g.height = std::min(g.height, area.height);
  if (g.x && g.y) {
    // The size was cut to the area first, so the upper bound cannot fall below the lower. With an
    // area from 0 to 1920 and a width of 800, x = 1500 becomes 1120.
    g.x = std::clamp(*g.x, area.x, area.x + area.width - g.width);
    g.y = std::clamp(*g.y, area.y, area.y + area.height - g.height);
  }
  return g;
}

}  // namespace qb::shell::webview
