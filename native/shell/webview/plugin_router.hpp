#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview/bridge_protocol.hpp"
#include "shell/webview/shell_plugin.hpp"

namespace qb::shell::webview {

// The shell's plugins: hands each of them the shell's life events in registration order, and
// routes the page's "plugin:<name>|<command>" calls to the plugin of that name when the packaged
// configuration grants the call.
class PluginRouter {
 public:
  PluginRouter(std::vector<std::unique_ptr<ShellPlugin>> plugins, std::vector<std::string> granted);

  // The first plugin that ends the launch gives the exit code.
  std::optional<int> before_start(const config::PackagedConfig& config);
  void started(AppShell& shell);
  void window_created(AppShell& shell, GtkWindow* window, std::string_view label);
  void window_closing(AppShell& shell, GtkWindow* window, std::string_view label);

  // Answers every call through `respond`: refused when not granted, "not found" when no plugin
  // takes it.
  void route(AppShell& shell, std::string_view label, const PageCall& call, const Responder& respond);

 private:
  std::vector<std::unique_ptr<ShellPlugin>> plugins_;
  std::vector<std::string> granted_;
};

}  // namespace qb::shell::webview
