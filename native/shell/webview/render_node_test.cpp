/*
 * Checks the search on temporary folders, with ordinary files in place of devices, which works
 * because the function looks only at names and access rights.
 */
#include "shell/webview/render_node.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace qb::shell::webview {
namespace {

using qb::testing::TempDir;

TEST(GpuRenderNode, OnlyARenderNodeCounts) {
  struct Case {
    std::string label;
    std::vector<std::string> devices;  // files in the folder
    bool available;
  };
  const std::vector<Case> cases = {
      {"no devices", {}, false},
      {"a display card without its render node", {"card0"}, false},
      {"a render node", {"card0", "renderD128"}, true},
      {"a name that only contains the prefix", {"by-path-renderD128"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // The test can read and write the files it creates, so the name alone decides each case.
    for (const auto& device : c.devices) std::ofstream(dir.path() / device).put('\0');
    EXPECT_EQ(gpu_render_node_available(dir.path()), c.available);
  }
}

TEST(GpuRenderNode, AMissingFolderMeansNoGpu) {
  TempDir dir;
  // "dri" is never created, so opening the folder fails and the result must be false without an
  // exception.
  EXPECT_FALSE(gpu_render_node_available(dir.path() / "dri"));
}

}  // namespace
}  // namespace qb::shell::webview
