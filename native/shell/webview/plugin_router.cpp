/*
 * Passes the shell's life events to the plugins in list order, and page calls to the plugin that
 * takes them. A call must first equal a granted name as a whole text; only then is it split into
 * plugin name and command. Calls refused or left without a taker are answered here, the others by
 * the plugin.
 */
#include "shell/webview/plugin_router.hpp"

#include <algorithm>

namespace qb::shell::webview {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

PluginRouter::PluginRouter(std::vector<std::unique_ptr<ShellPlugin>> plugins,
                           std::vector<std::string> granted)
    : plugins_(std::move(plugins)), granted_(std::move(granted)) {}

std::optional<int> PluginRouter::before_start(const config::PackagedConfig& config) {
  for (auto& p : plugins_) {
    // The first exit code ends the loop, so plugins further down the list don't get this hook.
    if (auto code = p->before_start(config)) return code;
  }
  return std::nullopt;
}

void PluginRouter::started(AppShell& shell) {
  for (auto& p : plugins_) p->started(shell);
}

void PluginRouter::window_created(AppShell& shell, GtkWindow* window, std::string_view label) {
  for (auto& p : plugins_) p->window_created(shell, window, label);
}

void PluginRouter::window_closing(AppShell& shell, GtkWindow* window, std::string_view label) {
  for (auto& p : plugins_) p->window_closing(shell, window, label);
}

void PluginRouter::route(AppShell& shell, std::string_view label, const PageCall& call,
                         const Responder& respond) {
  if (std::find(granted_.begin(), granted_.end(), call.command) == granted_.end()) {
    respond(CommandAnswer::reject(command_not_allowed(call.command)));
    return;
  }
  // Granted names all have the form "plugin:<name>|<command>".
  std::string_view full = call.command;
  auto bar = full.find('|');
  if (!full.starts_with(kPluginPrefix) || bar == std::string_view::npos) {
    respond(CommandAnswer::reject(command_not_found(call.command)));
    return;
  }
  // For "plugin:path|join" the prefix is 7 long and the bar is at 11, which gives "path" (4
  // characters from 7) and "join".
  auto plugin_name = full.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  auto command = full.substr(bar + 1);
  for (auto& plugin : plugins_) {
    // True means the plugin has taken charge of the answer, so none is sent here. False from a
    // plugin of the right name lets the search go on.
    if (plugin->name() == plugin_name && plugin->handle(shell, label, command, call.args, respond)) return;
  }
  respond(CommandAnswer::reject(command_not_found(call.command)));
}

}  // namespace qb::shell::webview
