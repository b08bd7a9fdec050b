#pragma once

#include <string>

#include "archives/file_drag.hpp"

namespace qb::shell::webview {

class AppShell;

// Drags a file out of the window "main" with GTK: a drag source offering `text/uri-list` with
// the file's URI and the copy action, its preview image under the pointer. Dropped means the
// target reported a completed drop; a cancel, a refusal or a drop nowhere is not dropped.
class GtkFileDrag : public archives::FileDragSource {
 public:
  // `shell` outlives every drag: drags run on the main thread while its event loop runs.
  explicit GtkFileDrag(AppShell& shell) : shell_(&shell) {}
  void start(const std::string& path, Finished finished) override;

 private:
  AppShell* shell_;
};

}  // namespace qb::shell::webview
