/*
 * Answers two page commands through GLib, one for the home folder and one that joins path parts,
 * both before `handle` returns. A known command makes `handle` return true even when the answer is
 * a rejection; false is kept for unknown names, so that the router can go on looking.
 */
#include <glib.h>

#include <vector>

#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

// The user's folders and the platform's way of joining paths, for the page's first-run screen
// and settings, which only show and propose paths.
class PathPlugin : public ShellPlugin {
 public:
  std::string_view name() const override { return "path"; }

  bool handle(AppShell&, std::string_view, std::string_view command, const Json& args,
              Responder respond) override {
    if (command == "home_dir") {
      const char* home = g_get_home_dir();
      if (home == nullptr || *home == '\0') {
        respond(CommandAnswer::reject(quote("cannot_determine_home_dir")));
      } else {
        respond(CommandAnswer::resolve(to_compact(Json(home))));
      }
      return true;
    }
    if (command == "join") {
      auto it = args.find("paths");
      if (it == args.end() || !it->is_array() || it->empty()) {
        respond(CommandAnswer::reject(quote("path: paths must be a list of texts")));
        return true;
      }
      // These pointers borrow the texts inside `args`, so they hold only as long as `args` is
      // unchanged.
      std::vector<const char*> parts;
      for (const auto& part : *it) {
        if (!part.is_string()) {
          respond(CommandAnswer::reject(quote("path: paths must be a list of texts")));
          return true;
        }
        parts.push_back(part.get_ref<const std::string&>().c_str());
      }
      // GLib reads the array up to a null pointer. It joins with a single separator: "/home/a/"
      // and "b" give "/home/a/b".
      parts.push_back(nullptr);
      gchar* joined = g_build_filenamev(const_cast<gchar**>(parts.data()));
      respond(CommandAnswer::resolve(to_compact(Json(joined))));
      g_free(joined);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace qb::shell::webview
