/*
 * Searches a device folder for an entry named "renderD..." that this process may both read and
 * write.
 */
#include "shell/webview/render_node.hpp"

#include <unistd.h>

#include <string_view>

namespace qb::shell::webview {

bool gpu_render_node_available(const std::filesystem::path& dri_folder) {
  std::error_code ec;
  // With `ec`, a folder that can't be opened gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, ec)) {
    const auto name = entry.path().filename().string();
    if (std::string_view(name).starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

}  // namespace qb::shell::webview
