#include "shell/webview/app_shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "core/log.hpp"
#include "shell/webview/glib_main_thread.hpp"
#include "shell/webview/navigation_guard.hpp"
#include "shell/webview/page_scheme.hpp"
#include "shell/webview/plugin_router.hpp"
#include "shell/webview/render_node.hpp"
#include "shell/webview/webview_log.hpp"
#include "shell/webview/window_builder.hpp"

namespace qb::shell::webview {
namespace {

constexpr gint64 kCrashReloadInterval = gint64{10} * G_USEC_PER_SEC;
constexpr char kLabelKey[] = "qb-label";

std::string label_of(gpointer object) {
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(object), kLabelKey));
  return label ? label : "";
}

// "1.2.3" as its three numbers; missing or unreadable parts are 0.
void version_numbers(std::string_view version, guint64 out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = 0;
    auto end = version.find('.');
    auto part = version.substr(0, end);
    for (char c : part) {
      if (c < '0' || c > '9') break;
      out[i] = out[i] * 10 + static_cast<guint64>(c - '0');
    }
    if (end == std::string_view::npos) break;
    version.remove_prefix(end + 1);
  }
}

}  // namespace

// The shell's parts meet here: the windows by label, the bridge of the configured window, the
// plugins, and the event loop's hooks.
struct AppShell::Impl {
  struct Window {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  Impl(config::PackagedConfig config_in, ShellHooks hooks_in,
       std::vector<std::unique_ptr<ShellPlugin>> plugins_in, bool automation_in)
      : config(std::move(config_in)),
        hooks(std::move(hooks_in)),
        plugins(std::move(plugins_in), config.granted_plugin_commands),
        automation(automation_in) {}

  const config::PackagedConfig config;
  ShellHooks hooks;
  PluginRouter plugins;
  bool automation = false;
  AppShell* owner = nullptr;

  WebKitWebContext* context = nullptr;  // the default context, owned by WebKit
  std::map<std::string, Window, std::less<>> windows;
  std::shared_ptr<PageBridge> bridge;
  std::shared_ptr<GlibMainThread> main_thread = std::make_shared<GlibMainThread>();
  const std::function<void(AppShell&, RunEvent)>* on_event = nullptr;
  // When the page was last reloaded after its process ended (monotonic microseconds).
  gint64 last_crash_reload = -kCrashReloadInterval;

  void start_bridge() {
    PageBridge::Routes routes;
    routes.commands = hooks.commands;
    routes.plugin_calls = [this](const PageCall& call, const Responder& respond) {
      plugins.route(*owner, config.window.label, call, respond);
    };
    bridge = PageBridge::create(std::move(routes));
  }

  void allow_automation() {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       auto* info = webkit_application_info_new();
                       guint64 version[3];
                       version_numbers(self->config.package.version, version);
                       webkit_application_info_set_name(info, self->config.package.product_name.c_str());
                       webkit_application_info_set_version(info, version[0], version[1], version[2]);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             auto* shell = static_cast<Impl*>(d);
                             auto it = shell->windows.find(shell->config.window.label);
                             return it == shell->windows.end() ? nullptr : it->second.view;
                           }),
                           data);
                     }),
                     this);
  }

  void create_window() {
    const auto& wc = config.window;
    auto built = build_page_window(wc, context, automation);
    windows[wc.label] = Window{built.window, built.view};
    auto* label_data = g_strdup(wc.label.c_str());
    g_object_set_data_full(G_OBJECT(built.window), kLabelKey, label_data, g_free);
    g_object_set_data(G_OBJECT(built.view), kLabelKey, label_data);

    bridge->attach(built.view);
    guard_navigation(built.view);
    watch_page(built.view);
    watch_window(built.window);
    plugins.window_created(*owner, built.window, wc.label);
    webkit_web_view_load_uri(built.view, page_address(wc).c_str());
  }

  void watch_page(WebKitWebView* view) {
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       if (event == WEBKIT_LOAD_COMMITTED) self->bridge->page_committed();
                       if (!self->hooks.page_load) return;
                       if (event == WEBKIT_LOAD_STARTED)
                         self->hooks.page_load(*self->owner, label_of(v), PageLoadEvent::started);
                       if (event == WEBKIT_LOAD_FINISHED)
                         self->hooks.page_load(*self->owner, label_of(v), PageLoadEvent::finished);
                     }),
                     this);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer data) {
                       static_cast<Impl*>(data)->close_window(label_of(v));
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer data) {
                       // A crashed page would leave a blank window; the page re-reads its state on
                       // load. A page that crashes again at once is left alone rather than reloaded
                       // in a loop.
                       auto* self = static_cast<Impl*>(data);
                       auto now = g_get_monotonic_time();
                       if (now - self->last_crash_reload < kCrashReloadInterval) {
                         log::error(kWebviewLog,
                                    "[shell] the page's process keeps ending; not reloading again");
                         return;
                       }
                       self->last_crash_reload = now;
                       log::warn(kWebviewLog, "[shell] the page's process ended; reloading the page");
                       webkit_web_view_reload(v);
                     }),
                     this);
  }

  void watch_window(GtkWindow* window) {
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                       auto* self = static_cast<Impl*>(data);
                       self->plugins.window_closing(*self->owner, GTK_WINDOW(w), label_of(w));
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       self->windows.erase(label_of(w));
                       if (self->windows.empty()) gtk_main_quit();
                     }),
                     this);
  }

  void close_window(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    auto* window = it->second.window;
    plugins.window_closing(*owner, window, label);
    gtk_widget_destroy(GTK_WIDGET(window));
  }

  void close_all() {
    std::vector<std::string> labels;
    labels.reserve(windows.size());
    for (const auto& [label, _] : windows) labels.push_back(label);
    for (const auto& label : labels) close_window(label);
  }
};

AppShellBuilder& AppShellBuilder::hooks(ShellHooks hooks) {
  hooks_ = std::move(hooks);
  return *this;
}

AppShellBuilder& AppShellBuilder::plugin(std::unique_ptr<ShellPlugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppShellBuilder& AppShellBuilder::automation(bool enabled) {
  automation_ = enabled;
  return *this;
}

AppShellBuilder& AppShellBuilder::asset_root(AssetRoot root) {
  asset_root_ = std::move(root);
  return *this;
}

Result<BuiltShell> AppShellBuilder::build(config::PackagedConfig config) {
  auto impl = std::make_shared<AppShell::Impl>(std::move(config), std::move(hooks_), std::move(plugins_),
                                               automation_);
  if (auto code = impl->plugins.before_start(impl->config)) return BuiltShell{nullptr, *code};
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  impl->start_bridge();
  // Without a GPU, Mesa's GL is llvmpipe on the processor: the web process then painted its
  // tiles through GL too, compiling shader after shader before the first frame. Skia paints
  // them on the processor sooner; only the compositing stays on GL. Set before the web process
  // starts, which inherits it; a value the user set is kept.
  if (!gpu_render_node_available()) {
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // On X11, the frames the web process hands over as DMA-BUFs are drawn again by this
    // process through GL: on llvmpipe that set-up held the web process's start for a quarter of
    // a second and the first frame for half a second more, and its redraws kept an idle window
    // at a few percent of a core. The older path delivers the same frames without it.
    if (std::string_view(G_OBJECT_TYPE_NAME(gdk_display_get_default())) == "GdkX11Display")
      g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  impl->context = webkit_web_context_get_default();
  register_page_scheme(impl->context, impl->config);
  if (asset_root_) register_asset_scheme(impl->context, std::move(asset_root_));
  if (impl->automation) impl->allow_automation();

  std::unique_ptr<AppShell> shell(new AppShell(impl));
  impl->owner = shell.get();
  impl->plugins.started(*shell);
  return BuiltShell{std::move(shell), 0};
}

AppShell::AppShell(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

AppShell::~AppShell() = default;

int AppShell::run(const std::function<void(AppShell&, RunEvent)>& on_event) {
  impl_->on_event = &on_event;
  impl_->create_window();

  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->hooks.setup) {
          if (auto ok = self->hooks.setup(*self->owner); !ok) {
            std::fprintf(stderr, "quillbox: the application could not be set up: %s\n", ok.error().c_str());
            std::fflush(stderr);
            std::_Exit(101);
          }
        }
        (*self->on_event)(*self->owner, RunEvent::ready);
        return G_SOURCE_REMOVE;
      },
      impl_.get());

  // A session ending or Ctrl+C closes the window like the user would, so the exit steps run.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->close_all();
          return G_SOURCE_CONTINUE;
        },
        impl_.get());
  }

  gtk_main();
  impl_->main_thread->stop();
  on_event(*this, RunEvent::exit);
  impl_->on_event = nullptr;
  return 0;
}

const config::PackagedConfig& AppShell::config() const { return impl_->config; }

GtkWindow* AppShell::window(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.window;
}

void AppShell::close_window(std::string_view label) { impl_->close_window(label); }

std::shared_ptr<EventEmitter> AppShell::events() const { return impl_->bridge->events(); }

std::shared_ptr<MainThread> AppShell::main_thread() const { return impl_->main_thread; }

}  // namespace qb::shell::webview
