#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/main_thread.hpp"
#include "core/result.hpp"

namespace qb::archives {

// The operating system's drag of one file out of the main window. The desktop shell provides
// it; it is used on the main thread only.
class FileDragSource {
 public:
  // The drag's outcome: true when dropped, false when it ended without a drop, or an error text.
  using Finished = std::function<void(Result<bool>)>;

  virtual ~FileDragSource() = default;
  // Starts dragging the file at `path` (canonical) with a preview image of it, offering a copy,
  // and calls `finished` once when the drag has ended.
  virtual void start(const std::string& path, Finished finished) = 0;
};

// How long a drag may take before its caller stops waiting for it. A drag ends when the button
// is let go; one that reports no end by then has lost its end on the way (a window closed under
// it, a toolkit that skipped the signal), and the thread waiting for it is wanted back.
inline constexpr std::chrono::milliseconds kDragWaitLimit = std::chrono::minutes(5);

// Drags the file at `path` out of the window and waits until the drag has ended, at most `limit`.
// Fails with "drag channel closed" when the main thread drops the drag without an outcome (its
// event loop ended, say), and with "drag did not end in time" when the limit passes first (the
// drag's late outcome is then dropped).
Result<bool> drag_file_out(MainThread& main_thread, std::shared_ptr<FileDragSource> drag,
                           const std::string& path, std::chrono::milliseconds limit = kDragWaitLimit);

}  // namespace qb::archives
