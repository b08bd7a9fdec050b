#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/main_thread.hpp"

namespace qb::shell::webview {

// `MainThread` over the GLib default main context, owned by the thread that creates this object.
class GlibMainThread : public MainThread, public std::enable_shared_from_this<GlibMainThread> {
 public:
  void post(std::function<void()> work) override;
  Status run_and_wait(std::function<void()> work) override;

  // Called on the main thread when its event loop has ended: fails every waiter and runs no
  // further work.
  void stop();

 private:
  const std::thread::id main_id_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopped_ = false;
};

}  // namespace qb::shell::webview
