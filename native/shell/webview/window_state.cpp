#include "shell/webview/window_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/json.hpp"

namespace qb::shell::webview {
namespace {

constexpr int kMaxExtent = 32767;  // X11's coordinate limit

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
    if (!width || !height || *width <= 0 || *height <= 0) continue;
    WindowGeometry g;
    g.width = *width;
    g.height = *height;
    g.x = read_int(entry, "x");
    g.y = read_int(entry, "y");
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
    if (errno == ENOENT) return WindowStates{};
    return fail(file.string() + ": " + std::strerror(errno));
  }
  std::string text(std::istreambuf_iterator<char>(in), {});
  return parse_window_states(text);
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail(file.parent_path().string() + ": " + ec.message());
  auto tmp = file;
  tmp += ".tmp";
  auto text = serialize_window_states(states);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(tmp.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < text.size()) {
    auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(tmp.string() + ": " + error);
    }
    written += static_cast<std::size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  bool closed = ::close(fd) == 0;
  if (!synced || !closed || ::rename(tmp.c_str(), file.c_str()) != 0) {
    auto error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return fail(file.string() + ": " + error);
  }
  return {};
}

WindowGeometry clamp_geometry(WindowGeometry g, int min_width, int min_height) {
  g.width = std::clamp(g.width, min_width, kMaxExtent);
  g.height = std::clamp(g.height, min_height, kMaxExtent);
  return g;
}

WindowGeometry fit_into_work_area(WindowGeometry g, const WorkArea& area) {
  if (area.width <= 0 || area.height <= 0) return g;
  g.width = std::min(g.width, area.width);
  g.height = std::min(g.height, area.height);
  if (g.x && g.y) {
    g.x = std::clamp(*g.x, area.x, area.x + area.width - g.width);
    g.y = std::clamp(*g.y, area.y, area.y + area.height - g.height);
  }
  return g;
}

}  // namespace qb::shell::webview
