#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string_view>

#include "config/packaged_config.hpp"
#include "core/command_call.hpp"
#include "core/json.hpp"

namespace qb::shell::webview {

class AppShell;

// Answers one page call; the first answer counts, later ones are dropped.
using Responder = std::function<void(CommandAnswer)>;

// A part of the shell with optional commands of its own, called by the page as
// "plugin:<name>|<command>" (only those the packaged configuration grants), and optional hooks.
// Everything here runs on the main thread.
class ShellPlugin {
 public:
  virtual ~ShellPlugin() = default;
  virtual std::string_view name() const = 0;
  // Before GTK starts and any window exists. A value ends the process with that exit code.
  virtual std::optional<int> before_start(const config::PackagedConfig&) { return std::nullopt; }
  // Once GTK runs, before the windows are created.
  virtual void started(AppShell&) {}
  // A window of the configuration was created (still hidden).
  virtual void window_created(AppShell&, GtkWindow*, std::string_view /*label*/) {}
  // A window is about to close, still with its size and position.
  virtual void window_closing(AppShell&, GtkWindow*, std::string_view /*label*/) {}
  // Runs `command` for the page of window `label`; false when the plugin has none of that name.
  // By value: the plugins that answer later keep the responder.
  virtual bool handle(AppShell&, std::string_view /*label*/, std::string_view /*command*/,
                      const Json& /*args*/, Responder) {  // NOLINT(performance-unnecessary-value-param)
    return false;
  }
};

}  // namespace qb::shell::webview
