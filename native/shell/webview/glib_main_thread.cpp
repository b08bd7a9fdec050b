/*
 * Runs closures on the thread that serves GLib's default main context. A post wraps the work in a
 * heap record, and the weak owner and the stop flag are checked again right before the work runs.
 * run_and_wait builds on post and sleeps until the work has finished or stop wakes it.
 */
#include "shell/webview/glib_main_thread.hpp"

#include <glib.h>

namespace qb::shell::webview {
namespace {

struct Posted {
  std::weak_ptr<GlibMainThread> owner;
  std::function<void()> work;
};

}  // namespace

void GlibMainThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  auto* posted = new Posted{weak_from_this(), std::move(work)};
  // The mutex is released by now because GLib may call the function inline when this thread
  // already owns the context, and the function locks it again.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        if (auto owner = p->owner.lock()) {
          bool stopped;
          {
            std::lock_guard lock(owner->mutex_);
            stopped = owner->stopped_;
          }
          if (!stopped) p->work();
        }
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

Status GlibMainThread::run_and_wait(std::function<void()> work) {
  // Waiting here would block the very loop that has to run the work, so it runs inline.
  if (std::this_thread::get_id() == main_id_) {
    work();
    return {};
  }
  auto finished = std::make_shared<bool>(false);
  post([this, work = std::move(work), finished] {
    work();
    std::lock_guard lock(mutex_);
    *finished = true;
    done_.notify_all();
  });
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return *finished || stopped_; });
  if (!*finished) return fail("main_loop_stopped");
  return {};
}

void GlibMainThread::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  done_.notify_all();
}

}  // namespace qb::shell::webview
