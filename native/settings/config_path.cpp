#include "settings/config_path.hpp"

#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"

namespace qb::settings {
namespace {

// A relative (or empty) value would put the file wherever the process happens to be started, so
// the base-directory rules have it ignored.
bool usable_base(const char* value) { return value != nullptr && value[0] == '/' && is_valid_utf8(value); }

}  // namespace

std::optional<std::filesystem::path> config_file_path() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (usable_base(config_home)) return std::filesystem::path(config_home) / "quillbox" / "config.json";
  const char* home = std::getenv("HOME");
  if (!usable_base(home)) return std::nullopt;
  return std::filesystem::path(home) / ".config" / "quillbox" / "config.json";
}

std::filesystem::path config_temp_path(const std::filesystem::path& config_file) {
  auto temp = config_file;
  temp.replace_extension("json.tmp");
  return temp;
}

}  // namespace qb::settings
