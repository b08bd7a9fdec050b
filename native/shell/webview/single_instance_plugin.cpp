/*
 * Claims the user's single instance before GTK starts and, when it is the first, takes later
 * launches' requests on the main loop. `before_start` either ends the process or keeps the server;
 * `started` then watches the server's socket and passes each request to the callback given at
 * construction. After a failed claim there is no server, and `started` does nothing.
 */
#include <glib-unix.h>
#include <unistd.h>

#include "core/log.hpp"
#include "shell/webview/shell_plugins.hpp"
#include "shell/webview/single_instance.hpp"
#include "shell/webview/webview_log.hpp"

namespace qb::shell::webview {
namespace {

class SingleInstancePlugin : public ShellPlugin {
 public:
  explicit SingleInstancePlugin(std::function<void(AppShell&, std::string_view)> on_launch)
      : on_launch_(std::move(on_launch)) {}

  std::string_view name() const override { return "single-instance"; }

  std::optional<int> before_start(const config::PackagedConfig& config) override {
    using namespace std::chrono_literals;
    auto claim = SingleInstance::claim(instance_folder(config.package.identifier), launch_request(), 1500ms);
    if (!claim) {
      // Without a usable folder two instances may run; that beats not starting at all.
      log::warn(kWebviewLog, "[single-instance] " + claim.error());
      return std::nullopt;
    }
    // A claim without an error and without a server means another instance holds the lock, so this
    // launch ends.
    if (!claim->server) return 0;
    server_ = std::move(claim->server);
    return std::nullopt;
  }

  void started(AppShell& shell) override {
    if (!server_) return;
    shell_ = &shell;
    g_unix_fd_add(
        server_->fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          // One wake-up can stand for several launches, so the queue is drained. A refused peer
          // also ends the loop, but requests still queued behind it keep the socket readable and
          // wake the watch again.
          auto* self = static_cast<SingleInstancePlugin*>(data);
          while (auto request = self->server_->accept_request()) self->on_launch_(*self->shell_, *request);
          return G_SOURCE_CONTINUE;
        },
        this);
  }

 private:
  // The second launch's command line and working folder, which the first instance receives.
  static std::string launch_request() {
    Json args = Json::array();
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
      std::string arg;
      for (int c; (c = std::fgetc(f)) != EOF;) {
        // Each argument ends with a zero byte, so "app", zero, "-v", zero becomes ["app","-v"],
        // and an empty argument is kept as an empty text.
        if (c == '\0') {
          args.push_back(arg);
          arg.clear();
        } else {
          arg += static_cast<char>(c);
        }
      }
      std::fclose(f);
    }
    char cwd[4096];
    // When the working folder can't be read or its path doesn't fit the buffer, "cwd" is an empty
    // text.
    Json request = {{"args", std::move(args)}, {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""}};
    return to_compact(request);
  }

  std::function<void(AppShell&, std::string_view)> on_launch_;
  std::unique_ptr<InstanceServer> server_;
  AppShell* shell_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellPlugin> make_single_instance_plugin(
    std::function<void(AppShell&, std::string_view request)> on_second_launch) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_launch));
}

}  // namespace qb::shell::webview
