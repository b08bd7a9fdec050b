#include "settings/config_path.hpp"

#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"

namespace qb::settings {

std::optional<std::filesystem::path> config_file_path() {
  const char* home = std::getenv("HOME");
  // A relative (or empty) HOME would put the file wherever the process happens to be started.
  if (home == nullptr || home[0] != '/' || !is_valid_utf8(home)) return std::nullopt;
  return std::filesystem::path(home) / ".config" / "quillbox" / "config.json";
}

std::filesystem::path config_temp_path(const std::filesystem::path& config_file) {
  auto temp = config_file;
  temp.replace_extension("json.tmp");
  return temp;
}

}  // namespace qb::settings
