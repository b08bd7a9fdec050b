#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/packaged_config.hpp"
#include "core/command_call.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "shell/webview/asset_scheme.hpp"
#include "shell/webview/page_bridge.hpp"
#include "shell/webview/shell_plugin.hpp"

namespace qb::shell::webview {

class AppShell;

enum class RunEvent { ready, exit };
enum class PageLoadEvent { started, finished };

struct ShellHooks {
  CommandHandler commands;
  std::function<void(AppShell&, std::string_view label, PageLoadEvent)> page_load;
  // Once the windows exist, before the ready event; an error is fatal.
  std::function<Status(AppShell&)> setup;
};

// What building the shell gave: the shell, or an exit code when a plugin ended the launch (a
// second instance).
struct BuiltShell {
  std::unique_ptr<AppShell> shell;
  int exit_code = 0;
};

class AppShellBuilder {
 public:
  AppShellBuilder& hooks(ShellHooks hooks);
  AppShellBuilder& plugin(std::unique_ptr<ShellPlugin> plugin);
  // Lets WebKitWebDriver drive the window.
  AppShellBuilder& automation(bool enabled);
  // Serves the page the files inside this folder through the asset scheme.
  AppShellBuilder& asset_root(AssetRoot root);
  ShellHooks& hooks_ref() { return hooks_; }

  // Runs the plugins' `before_start`, starts GTK and WebKit and registers the page scheme (and
  // the asset scheme with a root).
  // Fails when the display cannot be opened.
  Result<BuiltShell> build(config::PackagedConfig config);

 private:
  ShellHooks hooks_;
  std::vector<std::unique_ptr<ShellPlugin>> plugins_;
  bool automation_ = false;
  AssetRoot asset_root_;
};

class AppShell {
 public:
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Creates the windows (hidden), runs the event loop on this thread until the last window has
  // closed, and reports the ready and exit events. Returns the exit code.
  int run(const std::function<void(AppShell&, RunEvent)>& on_event);

  const config::PackagedConfig& config() const;
  // The open window of that label, or null.
  GtkWindow* window(std::string_view label) const;
  // Closes a window as the user would; its state is saved first.
  void close_window(std::string_view label);

  std::shared_ptr<EventEmitter> events() const;
  std::shared_ptr<MainThread> main_thread() const;

  struct Impl;

 private:
  friend class AppShellBuilder;
  explicit AppShell(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace qb::shell::webview
