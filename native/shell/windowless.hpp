#pragma once

// What the shared state holds where there is no window: in qbctl, and in the desktop application
// until its window exists (the desktop shell then puts its own in their place, before the page can
// call a command).

#include <functional>
#include <string>
#include <string_view>

#include "archives/file_drag.hpp"
#include "core/events.hpp"
#include "core/main_thread.hpp"

namespace qb::shell {

// Global events with no page to show them: dropped.
class DroppedEvents final : public EventEmitter {
 public:
  void emit(std::string_view, std::string) override {}
};

// Without windows no thread owns them, so work runs on the thread that hands it over.
class CallerThread final : public MainThread {
 public:
  void post(std::function<void()> work) override;
  Status run_and_wait(std::function<void()> work) override;
};

// Every drag fails with "no main window", as the desktop shell's does once its window is gone.
class NoWindowDrag final : public archives::FileDragSource {
 public:
  void start(const std::string& path, Finished finished) override;
};

}  // namespace qb::shell
