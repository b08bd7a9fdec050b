#pragma once

#include <filesystem>

namespace qb::shell::webview {

// Whether this user can open a GPU's render node (a `renderD*` device in `dri_folder`). Without
// one, Mesa's GL is llvmpipe, which runs on the processor and compiles every shader the web view
// uses on its first frame: seconds of start-up in which nothing is drawn, for a picture the web
// view's own software painting draws sooner.
bool gpu_render_node_available(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace qb::shell::webview
