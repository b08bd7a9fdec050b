#include "shell/webview/app_shell.hpp"

#include <glib-unix.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/log.hpp"
#include "shell/webview/bridge_protocol.hpp"
#include "shell/webview/glib_main_thread.hpp"
#include "shell/webview/gobject_handle.hpp"
#include "shell/webview/navigation_policy.hpp"
#include "shell/webview/outbox.hpp"
#include "shell/webview/scheme_response.hpp"
#include "shell/webview/work_area.hpp"

namespace qb::shell::webview {
namespace {

constexpr char kLogTarget[] = "qb::shell::webview";
constexpr char kMessageHandler[] = "quillbox";
constexpr char kBridgeWorld[] = "quillbox-bridge";
constexpr gint64 kCrashReloadInterval = 10 * G_USEC_PER_SEC;

// Runs in an isolated script world of the top frame of the app's own page only: the message
// handler exists nowhere else, so frames and foreign pages cannot reach the native side. The
// page hands its calls over as DOM events, which both worlds see.
constexpr char kBridgeScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.quillbox;
  document.addEventListener("quillbox:invoke", (event) => {
    if (typeof event.detail === "string") handler.postMessage(event.detail);
  });
})();)JS";

// Tells the page's bridge module, in the page's own world, that the native side is there.
constexpr char kPresenceScript[] = "window.__QUILLBOX_NATIVE__ = true;";

// Delivers one batch of records; the payloads are passed as arguments, never spliced into the
// script text.
constexpr char kDeliverScript[] = "if (window.__quillbox) window.__quillbox.receive(records);";

// Answers a call once, whichever thread answers and however often.
class OnceResponder {
 public:
  OnceResponder(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id)
      : outbox_(std::move(outbox)), page_(page), id_(id) {}
  void answer(CommandAnswer answer) {
    if (answered_.exchange(true)) {
      log::warn(kLogTarget, "[bridge] a call was answered twice; the second answer is dropped");
      return;
    }
    outbox_->push({page_, reply_head(id_, answer.ok), std::move(answer.json)});
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t page_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

class OutboxChannel : public EventChannel {
 public:
  OutboxChannel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::uint64_t id)
      : outbox_(std::move(outbox)), page_(page), id_(id) {}
  void send(std::string payload_json) override {
    outbox_->push({page_, channel_head(id_), std::move(payload_json)});
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t page_;
  std::uint64_t id_;
};

class OutboxEmitter : public EventEmitter {
 public:
  explicit OutboxEmitter(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}
  void emit(std::string_view event, std::string payload_json) override {
    outbox_->push({kAnyPage, event_head(event), std::move(payload_json)});
  }

 private:
  std::shared_ptr<Outbox> outbox_;
};

void open_external(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log::warn(kLogTarget,
              std::string("[opener] cannot open a link: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
}

}  // namespace

struct AppShell::Impl : std::enable_shared_from_this<AppShell::Impl> {
  struct Window {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  config::PackagedConfig config;
  ShellHooks hooks;
  std::vector<std::unique_ptr<ShellPlugin>> plugins;
  bool automation = false;
  AppShell* owner = nullptr;

  WebKitWebContext* context = nullptr;
  std::map<std::string, Window, std::less<>> windows;
  std::shared_ptr<Outbox> outbox;
  std::shared_ptr<OutboxEmitter> emitter;
  std::shared_ptr<GlibMainThread> main_thread = std::make_shared<GlibMainThread>();
  // Counts committed loads of the bridge window's page; answers to calls of an earlier page
  // are dropped instead of reaching the reloaded one.
  std::uint64_t page_generation = 1;
  const std::function<void(AppShell&, RunEvent)>* on_event = nullptr;
  // When the page was last reloaded after its process ended (monotonic microseconds).
  gint64 last_crash_reload = -kCrashReloadInterval;

  void init_outbox() {
    std::weak_ptr<Impl> weak = weak_from_this();
    outbox = std::make_shared<Outbox>([weak] {
      auto* target = new std::weak_ptr<Impl>(weak);
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            if (auto impl = static_cast<std::weak_ptr<Impl>*>(data)->lock()) impl->deliver();
            return G_SOURCE_REMOVE;
          },
          target, [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    });
    emitter = std::make_shared<OutboxEmitter>(outbox);
  }

  Window* bridge_window() {
    auto it = windows.find(config.window.label);
    return it == windows.end() ? nullptr : &it->second;
  }

  void deliver() {
    auto records = outbox->drain(page_generation);
    auto* win = bridge_window();
    if (records.empty() || !win) return;
    GVariantBuilder batch;
    g_variant_builder_init(&batch, G_VARIANT_TYPE("a{sv}"));
    for (std::size_t i = 0; i < records.size(); ++i) {
      GVariantBuilder record;
      g_variant_builder_init(&record, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&record, "{sv}", "head", g_variant_new_string(records[i].head.c_str()));
      g_variant_builder_add(&record, "{sv}", "body", g_variant_new_string(records[i].body.c_str()));
      g_variant_builder_add(&batch, "{sv}", std::to_string(i).c_str(), g_variant_builder_end(&record));
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "records", g_variant_builder_end(&batch));
    webkit_web_view_call_async_javascript_function(win->view, kDeliverScript, -1,
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
  }

  void reject_call(std::uint64_t id, std::string json) {
    outbox->push({page_generation, reply_head(id, false), std::move(json)});
  }

  void on_message(const Window& win, std::string_view text) {
    const char* uri = webkit_web_view_get_uri(win.view);
    if (!uri || !is_app_page(uri)) {
      log::warn(kLogTarget, "[bridge] a message from a page outside the app was dropped");
      return;
    }
    std::optional<std::uint64_t> bad_id;
    auto call = parse_page_call(text, &bad_id);
    if (!call) {
      log::warn(kLogTarget, "[bridge] " + call.error());
      if (bad_id) reject_call(*bad_id, quote(call.error()));
      return;
    }
    if (call->command.starts_with("plugin:")) {
      run_plugin_command(win, *call);
      return;
    }
    if (!hooks.commands) {
      reject_call(call->id, command_not_found(call->command));
      return;
    }
    auto responder = std::make_shared<OnceResponder>(outbox, page_generation, call->id);
    CommandCall command;
    command.command = call->command;
    command.args = std::move(call->args);
    command.reply = [responder](CommandAnswer answer) { responder->answer(std::move(answer)); };
    command.open_channel = [out = outbox,
                            page = page_generation](const Json& value) -> std::shared_ptr<EventChannel> {
      auto id = parse_channel_ref(value);
      if (!id) return nullptr;
      return std::make_shared<OutboxChannel>(out, page, *id);
    };
    try {
      if (!hooks.commands(std::move(command)))
        responder->answer(CommandAnswer::reject(command_not_found(call->command)));
    } catch (const std::exception& e) {
      responder->answer(CommandAnswer::reject(quote(std::string("internal_error: ") + e.what())));
    } catch (...) {
      responder->answer(CommandAnswer::reject(quote("internal_error: unknown failure")));
    }
  }

  void run_plugin_command(const Window& win, const PageCall& call) {
    const auto& granted = config.granted_plugin_commands;
    if (std::find(granted.begin(), granted.end(), call.command) == granted.end()) {
      reject_call(call.id, command_not_allowed(call.command));
      return;
    }
    std::string_view full = call.command;
    auto bar = full.find('|');
    auto plugin_name = full.substr(7, bar - 7);
    auto command = full.substr(bar + 1);
    auto responder = std::make_shared<OnceResponder>(outbox, page_generation, call.id);
    Responder respond = [responder](CommandAnswer a) { responder->answer(std::move(a)); };
    for (auto& plugin : plugins) {
      if (plugin->name() == plugin_name && plugin->handle(*owner, win.label, command, call.args, respond))
        return;
    }
    respond(CommandAnswer::reject(command_not_found(call.command)));
  }

  void serve_page(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    Result<config::PageAsset> asset = fail("asset_not_found");
    if (uri && is_app_page(uri) && path) asset = config.assets.get(path);
    SchemeResponse response;
    response.headers = {{"Content-Security-Policy", config.content_security_policy},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Cache-Control", "no-cache"}};
    if (!asset) {
      response.status = 404;
      response.content_type = "text/plain";
      finish_scheme_request(request, asset.error(), response);
      return;
    }
    response.content_type = std::string(asset->mime_type);
    finish_scheme_request(request, asset->bytes, response);
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A link meant for a new window, or clicked with Ctrl or Shift, goes to the default
    // application when it is a web, mail or phone link; nothing else leaves the app's origin.
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    bool modified_click =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    if ((new_window || modified_click) && webkit_navigation_action_is_user_gesture(action) &&
        opens_externally(target)) {
      open_external(uri);
    } else {
      log::warn(kLogTarget, "[shell] navigation away from the app was refused");
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  void create_window() {
    const auto& wc = config.window;
    auto* ucm = webkit_user_content_manager_new();
    const char* allow[] = {"quillbox://localhost/*", nullptr};
    auto* bridge = webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                    allow, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_script_unref(bridge);
    auto* presence = webkit_user_script_new(kPresenceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, presence);
    webkit_user_script_unref(presence);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, kMessageHandler, kBridgeWorld);

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     ucm, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);  // the view holds it
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    GdkRGBA background{wc.background.red / 255.0, wc.background.green / 255.0, wc.background.blue / 255.0,
                       wc.background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // The window shows the page's background before the page has drawn anything, never the
    // theme's light grey.
    char css_text[128];
    std::snprintf(css_text, sizeof css_text, "window { background-color: rgba(%d, %d, %d, %.3f); }",
                  wc.background.red, wc.background.green, wc.background.blue, wc.background.alpha / 255.0);
    GObjectHandle<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), css_text, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_window_set_title(window, wc.title.c_str());
    WindowGeometry size;
    size.width = wc.width;
    size.height = wc.height;
    place_window(window, size, wc.min_width, wc.min_height);
    gtk_window_set_resizable(window, wc.resizable);
    gtk_window_set_decorated(window, wc.decorated);
    gtk_window_set_accept_focus(window, wc.focus);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    windows[wc.label] = Window{wc.label, window, view};
    auto* label_data = g_strdup(wc.label.c_str());
    g_object_set_data_full(G_OBJECT(window), "qb-label", label_data, g_free);
    g_object_set_data(G_OBJECT(view), "qb-label", label_data);

    g_signal_connect(
        ucm, "script-message-received::quillbox",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          auto* win = self->bridge_window();
          JSCValue* value = webkit_javascript_result_get_js_value(result);
          if (!win || !jsc_value_is_string(value)) return;
          char* text = jsc_value_to_string(value);
          self->on_message(*win, text);
          g_free(text);
        }),
        this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(v), "qb-label"));
          if (event == WEBKIT_LOAD_COMMITTED) ++self->page_generation;
          if (!self->hooks.page_load) return;
          if (event == WEBKIT_LOAD_STARTED)
            self->hooks.page_load(*self->owner, label, PageLoadEvent::started);
          if (event == WEBKIT_LOAD_FINISHED)
            self->hooks.page_load(*self->owner, label, PageLoadEvent::finished);
        }),
        this);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer data) {
                       std::string label =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(v), "qb-label"));
                       static_cast<Impl*>(data)->close_window(label);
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
                         log::error(kLogTarget,
                                    "[shell] the page's process keeps ending; not reloading again");
                         return;
                       }
                       self->last_crash_reload = now;
                       log::warn(kLogTarget, "[shell] the page's process ended; reloading the page");
                       webkit_web_view_reload(v);
                     }),
                     this);
    g_signal_connect(
        window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "qb-label"));
          for (auto& p : self->plugins) p->window_closing(*self->owner, GTK_WINDOW(w), label);
          return FALSE;
        }),
        this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       std::string label =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(w), "qb-label"));
                       self->windows.erase(label);
                       if (self->windows.empty()) gtk_main_quit();
                     }),
                     this);

    for (auto& p : plugins) p->window_created(*owner, window, wc.label);
    webkit_web_view_load_uri(view, (std::string(config::kPageOrigin) + "/" + wc.page).c_str());
  }

  void close_window(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    auto* window = it->second.window;
    for (auto& p : plugins) p->window_closing(*owner, window, label);
    gtk_widget_destroy(GTK_WIDGET(window));
  }

  void close_all() {
    std::vector<std::string> labels;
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
  for (auto& p : plugins_) {
    if (auto code = p->before_start()) return BuiltShell{nullptr, *code};
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  auto impl = std::make_shared<AppShell::Impl>();
  impl->config = std::move(config);
  impl->hooks = std::move(hooks_);
  impl->plugins = std::move(plugins_);
  impl->automation = automation_;
  impl->init_outbox();

  impl->context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      impl->context, std::string(config::kPageScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<AppShell::Impl*>(data)->serve_page(request);
      },
      impl.get(), nullptr);
  auto* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(config::kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(config::kPageScheme).c_str());
  if (asset_root_) register_asset_scheme(impl->context, std::move(asset_root_));

  if (impl->automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<AppShell::Impl*>(data);
                       auto* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, self->config.package.product_name.c_str());
                       webkit_application_info_set_version(info, 0, 2, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             auto* win = static_cast<AppShell::Impl*>(d)->bridge_window();
                             return win ? win->view : nullptr;
                           }),
                           data);
                     }),
                     impl.get());
  }

  std::unique_ptr<AppShell> shell(new AppShell(impl));
  impl->owner = shell.get();
  for (auto& p : impl->plugins) p->started(*shell);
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

std::shared_ptr<EventEmitter> AppShell::events() const { return impl_->emitter; }

std::shared_ptr<MainThread> AppShell::main_thread() const { return impl_->main_thread; }

}  // namespace qb::shell::webview
