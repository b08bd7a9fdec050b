/*
 * Answers the page's request to open a link in the system's default application. The URL must be
 * text and pass opens_externally before GLib sees it. Once the command is recognised, each path
 * responds exactly once and returns true, also when it rejects.
 */
#include "core/log.hpp"
#include "shell/webview/navigation_policy.hpp"
#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

class OpenerPlugin : public ShellPlugin {
 public:
  std::string_view name() const override { return "opener"; }

  bool handle(AppShell&, std::string_view, std::string_view command, const Json& args,
              Responder respond) override {
    // Returning false without a response tells the caller that the command was not handled here.
    if (command != "open_url") return false;
    auto it = args.find("url");
    if (it == args.end() || !it->is_string()) {
      respond(CommandAnswer::reject(quote("opener: url must be text")));
      return true;
    }
    // A reference into args, so it is used only within this call.
    const auto& url = it->get_ref<const std::string&>();
    if (!opens_externally(url)) {
      respond(CommandAnswer::reject(quote("opener: url not allowed")));
      return true;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = std::string("opener: ") + (error ? error->message : "cannot open the link");
      g_clear_error(&error);
      respond(CommandAnswer::reject(quote(text)));
      return true;
    }
    respond(CommandAnswer::resolve("null"));
    return true;
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace qb::shell::webview
