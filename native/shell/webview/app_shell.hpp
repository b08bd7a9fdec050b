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

namespace qb::shell::webview {

class AppShell;

enum class RunEvent { ready, exit };
enum class PageLoadEvent { started, finished };

// Answers one page call; the first answer counts, later ones are dropped.
using Responder = std::function<void(CommandAnswer)>;

// Takes a page call; false when it names no command it knows.
using CommandHandler = std::function<bool(CommandCall)>;

// A part of the shell with optional commands of its own, called by the page as
// "plugin:<name>|<command>" (only those the packaged configuration grants), and optional hooks.
// Everything here runs on the main thread.
class ShellPlugin {
 public:
  virtual ~ShellPlugin() = default;
  virtual std::string_view name() const = 0;
  // Before GTK starts and any window exists. A value ends the process with that exit code.
  virtual std::optional<int> before_start() { return std::nullopt; }
  // Once GTK runs, before the windows are created.
  virtual void started(AppShell&) {}
  // A window of the configuration was created (still hidden).
  virtual void window_created(AppShell&, GtkWindow*, std::string_view /*label*/) {}
  // A window is about to close, still with its size and position.
  virtual void window_closing(AppShell&, GtkWindow*, std::string_view /*label*/) {}
  // Runs `command` for the page of window `label`; false when the plugin has none of that name.
  virtual bool handle(AppShell&, std::string_view /*label*/, std::string_view /*command*/,
                      const Json& /*args*/, Responder) {
    return false;
  }
};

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

  // Runs the plugins' `before_start`, starts GTK and WebKit and registers the page scheme.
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
