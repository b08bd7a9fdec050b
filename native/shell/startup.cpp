#include "shell/startup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_flush_loop.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "config/packaged_config.hpp"
#include "config/page_assets.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/stack_thread.hpp"
#include "settings/telemetry_consent.hpp"
#include "shell/app_state.hpp"
#include "shell/dispatcher.hpp"
#include "shell/exit_cache_cleanup.hpp"
#include "shell/make_app_state.hpp"
#include "shell/telemetry/analytics_client.hpp"
#include "shell/telemetry/crash_dump.hpp"
#include "shell/telemetry/crash_report_client.hpp"
#include "shell/telemetry/log_bridge.hpp"
#include "shell/telemetry/telemetry_settings.hpp"
#include "shell/updater/release_updater.hpp"
#include "shell/updater/stale_update_files.hpp"
#include "shell/updater/updater_state.hpp"
#include "shell/webview/gtk_file_drag.hpp"
#include "shell/webview/shell_plugins.hpp"
#include "shell/webview/single_instance.hpp"
#include "shell/webview/window_state.hpp"
#include "shell/windowless.hpp"

namespace qb::shell {
namespace {

using webview::AppShell;
using webview::PageLoadEvent;
using webview::RunEvent;

using telemetry::kCrashReporterServerArg;
constexpr std::string_view kAutomationArg = "--automation";
constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;
constexpr std::chrono::milliseconds kExitFlushLimit{3000};

// The help text; the GUI tests' build names itself and adds its own options.
std::string usage_text(const StartupOptions& options) {
  const std::string program(options.program_name);
  const std::string pad(program.size(), ' ');
  std::string text = "usage: " + program;
  if (!options.extra_synopsis.empty()) text += " " + std::string(options.extra_synopsis);
  text +=
      " [--automation]\n"
      "       " +
      pad +
      " --help | --version\n"
      "\n"
      "Keeps a local copy of your MyMiniFactory library and lets you browse, search and preview it.\n"
      "\n";
  text += options.extra_usage;
  text +=
      "  --automation  let WebKitWebDriver drive the window (for tests)\n"
      "  -h, --help    print this help and exit\n"
      "  --version     print the version and exit\n"
      "\n"
      "Files: settings in $XDG_CONFIG_HOME/quillbox/config.json (~/.config without it), the sign-in\n"
      "in the Secret Service keyring, the window's size and place in\n"
      "$XDG_CONFIG_HOME/com.tarnove.quillbox, the catalog and the downloaded files in the sync folder\n"
      "chosen in the application. Quit with Ctrl+Q or by closing the window. Warnings and errors go\n"
      "only to the crash reports, when you consented to them; nothing is written to a log file.\n";
  return text;
}

[[noreturn]] void exit_now(int code) {
  std::fflush(nullptr);
  // Worker threads may still run commands; the process ends without waiting for them (every
  // file they write goes through a temporary name first).
  std::_Exit(code);
}

// A fatal start-up error: one line on standard error and exit code 101, reported first (with
// consent) so that a start that never succeeds is seen too. The report waits at most as long as
// the usage events at exit.
[[noreturn]] void fatal(const std::string& message, telemetry::CrashReportClient& reports) {
  std::fprintf(stderr, "quillbox: %s\n", message.c_str());
  if (reports.enabled()) {
    reports.capture_fatal_start_error(message);
    (void)reports.flush(kExitFlushLimit);
  }
  exit_now(101);
}

void note(const StartupOptions& options, std::string_view step) {
  if (options.observer) options.observer->step(step);
}

bool has_arg(int argc, char** argv, std::string_view wanted, bool prefix) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (prefix ? arg.starts_with(wanted) : arg == wanted) return true;
  }
  return false;
}

// The crash-report client, with the service address only when consent is granted and the
// build has one; without it the client is disabled and drops everything.
std::shared_ptr<telemetry::CrashReportClient> start_crash_reports(
    const telemetry::TelemetrySettings& settings, bool consent_granted, bool start_session) {
  telemetry::CrashReportOptions options;
  if (consent_granted) options.address = telemetry::parse_report_address(settings.crash_report_address);
  options.release = telemetry::release_name();
  options.client = telemetry::telemetry_client(settings.crash_report_address);
  options.start_session = start_session;
  return std::make_shared<telemetry::CrashReportClient>(std::move(options));
}

// The analytics client, only with consent and an app key and address in the build.
std::shared_ptr<telemetry::AnalyticsClient> start_analytics(const telemetry::TelemetrySettings& settings,
                                                            bool consent_granted) {
  if (!consent_granted || settings.analytics_app_key.empty() || settings.analytics_address.empty())
    return nullptr;
  telemetry::AnalyticsOptions options;
  options.app_key = settings.analytics_app_key;
  options.address = settings.analytics_address;
  options.app_version = config::package_info().version;
  options.client = telemetry::telemetry_client(settings.analytics_address);
  return std::make_shared<telemetry::AnalyticsClient>(std::move(options));
}

std::string_view arg_value(int argc, char** argv, std::string_view prefix) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return {};
}

// The user's own configuration folder; nothing without HOME or XDG_CONFIG_HOME, rather than a
// folder others share.
std::optional<std::filesystem::path> user_config_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::filesystem::path(config);
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

// Looks `main` up when the timer fires, so a window closed meanwhile is simply not there. The
// note says the fallback revealed a window the page had not shown, not merely that it ran.
void reveal_after_delay(AppShell& shell, const StartupOptions& options) {
  struct Reveal {
    AppShell* shell;
    const StartupOptions* options;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(options.reveal_fallback_delay.count()),
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Reveal*>(data);
        if (GtkWindow* window = r->shell->window("main")) {
          const bool hidden = !gtk_widget_get_visible(GTK_WIDGET(window));
          gtk_widget_show(GTK_WIDGET(window));
          gtk_window_present(window);
          if (hidden) note(*r->options, "reveal");
        }
        return G_SOURCE_REMOVE;
      },
      new Reveal{&shell, &options}, [](gpointer data) { delete static_cast<Reveal*>(data); });
}

// A second launch asks for the focus; a hidden window stays hidden, a minimized one is not
// restored.
void focus_main_window(AppShell& shell, const StartupOptions& options) {
  note(options, "focus-request");
  GtkWindow* window = shell.window("main");
  if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_focus(gdk, GDK_CURRENT_TIME);
}

}  // namespace

void run(int argc, char** argv, const StartupOptions& options) {
  // Answered before anything starts, so they work without a display or a session.
  if (has_arg(argc, argv, "--help", false) || has_arg(argc, argv, "-h", false)) {
    std::fputs(usage_text(options).c_str(), stdout);
    exit_now(0);
  }
  if (has_arg(argc, argv, "--version", false)) {
    const auto package = config::package_info();
    std::printf("%s %s\n", package.product_name.c_str(), package.version.c_str());
    exit_now(0);
  }

  // 1. The consent, read once for the whole run.
  const bool consent_granted = settings::process_telemetry_consent() == settings::ResolvedConsent::granted;

  const auto telemetry_settings =
      options.telemetry ? *options.telemetry : telemetry::built_in_telemetry_settings();

  // 2. The crash-report client, with its service address only when consent is granted; it lives
  // until the process ends.
  // The crash-dump process (step 4) is no run of the application and starts no session.
  auto crash_reports = start_crash_reports(telemetry_settings, consent_granted,
                                           !has_arg(argc, argv, kCrashReporterServerArg, true));

  // 3. Its log bridge as the only logger, maximum level warn: nothing goes to a console or a file.
  log::set_sink(telemetry::make_log_bridge(crash_reports));
  log::set_max_level(log::Level::warn);

  // 4. The crash-dump process is this executable with "--crash-reporter-server=<socket>"; such a
  // process serves its parent's crash and never starts the application.
  if (has_arg(argc, argv, kCrashReporterServerArg, true)) {
    exit_now(telemetry::run_crash_report_server(arg_value(argc, argv, kCrashReporterServerArg)));
  }
  if (crash_reports->enabled()) {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without it the application runs on; only a crash goes unreported.
    if (!ec) (void)telemetry::start_crash_dump_process(executable, *crash_reports);
  }

  // 5. The command contract and its dispatcher, over the shared state. The state is built in one
  // place with qbctl's, and with it the runtime of the commands and of what the main thread
  // starts (11-12), the models folder (13), the catalog's change channel (14), whose receiving
  // end goes to the change forwarder, and the managed state (16). The runtime lives on this
  // frame, which the process never leaves (it ends through exit_now), so no task ever ends it.
  Runtime runtime;
  auto [change_sender, change_receiver] = catalog::make_change_channel();
  // Global events have no page to reach until the window exists (18).
  auto state = make_app_state(runtime, std::move(change_sender), std::make_shared<DroppedEvents>());
  if (options.service_origin) state->service_origin = *options.service_origin;
  auto dispatcher = std::make_shared<Dispatcher>(state);

  // 6. The first-page-load flag.
  auto first_page_load = std::make_shared<std::atomic<bool>>(false);

  // 7. The shell's builder with the command handler.
  webview::AppShellBuilder builder;
  webview::ShellHooks hooks;
  hooks.commands = [dispatcher, extra = options.extra_commands](CommandCall call) {
    if (extra) {
      // The extra handler declines a call by returning false without answering it.
      CommandCall copy = call;
      if (extra(std::move(copy))) return true;
    }
    return dispatcher->invoke(std::move(call));
  };

  // 8. Plugins: credential store (libsecret, used directly by the credential commands), opener,
  // custom title bar, dialogs, paths, window state; and the window commands the page's title bar uses.
  builder.plugin(webview::make_opener_plugin());
  builder.plugin(webview::make_title_bar_plugin());
  builder.plugin(webview::make_dialog_plugin());
  builder.plugin(webview::make_path_plugin());
  builder.plugin(webview::make_window_state_plugin(user_config_folder()));
  builder.plugin(webview::make_window_plugin());

  // 9. The page-load hook: the first finished load reveals `main` after a delay.
  hooks.page_load = [first_page_load, &options](AppShell& shell, std::string_view, PageLoadEvent event) {
    if (event != PageLoadEvent::finished) return;
    note(options, "page-loaded");
    if (first_page_load->exchange(true)) return;
    reveal_after_delay(shell, options);
  };

  // 10. The page's crash-report bridge (client enabled) and analytics (consent granted), then
  // single instance.
  if (crash_reports->enabled()) builder.plugin(webview::make_crash_report_plugin(crash_reports));
  auto analytics = start_analytics(telemetry_settings, consent_granted);
  if (analytics) builder.plugin(webview::make_analytics_plugin(analytics));
  builder.plugin(webview::make_single_instance_plugin(
      [&options](AppShell& shell, std::string_view) { focus_main_window(shell, options); }));

  // 11-14. The runtime, the models folder and the change channel: built with the state (5).

  // 15. The set-up hook registers the updater over the packaged configuration's manifest address
  // and public key (filled in once the configuration is built, below).
  auto updater_settings = std::make_shared<config::UpdaterConfig>();
  auto running_version = std::make_shared<std::string>();
  hooks.setup = [state, updater_settings, running_version](AppShell&) -> Status {
    auto installer = updater::make_appimage_installer();
    state->updater->set_source([=]() -> Result<std::shared_ptr<updater::UpdaterComponent>> {
      auto client = updater::make_updater_client();
      if (!client) return fail(std::move(client.error()));
      return updater::make_release_updater(*updater_settings, *running_version, std::move(*client),
                                           installer);
    });
    return {};
  };

  // 16. The managed state, in order: PreviewExtractionState, RunRegistry, EmbeddingService,
  // ReactiveLayer, UpdaterState: built with the state (5).

  builder.hooks(std::move(hooks));
  builder.automation(has_arg(argc, argv, kAutomationArg, false));
  // The page reads synced files and extracted entries inside the configured sync folder only,
  // whichever folder the configuration names at the time of the request.
  builder.asset_root(state->configured_sync_folder);

  // 17. The packaged configuration.
  // It embeds the whole page and is assembled on a thread with a large stack of its own; a failure
  // there, thrown or returned, ends the process with one line and 101.
  auto context = run_with_stack<config::PackagedConfig>(
      kContextThreadStack, [] { return config::generated_context(config::page_assets()); });
  if (!context)
    fatal("the generated context failed with a fatal error during its creation: " + context.error(),
          *crash_reports);
  *updater_settings = context->updater;
  *running_version = context->package.version;

  // 18. The shell; a second launch ends here.
  auto built = builder.build(std::move(*context));
  if (!built) fatal("the application cannot be built: " + built.error(), *crash_reports);
  if (!built->shell) exit_now(built->exit_code);
  AppShell& shell = *built->shell;
  state->events = shell.events();
  state->main_thread = shell.main_thread();
  state->file_drag = std::make_shared<webview::GtkFileDrag>(shell);

  // 19. The change forwarder, on the runtime's blocking pool.
  catalog::spawn_reactive_flush_loop(std::move(change_receiver), shell.events(), runtime);

  // 20. The event loop.
  int code = shell.run([&](AppShell&, RunEvent event) {
    if (event == RunEvent::ready) {
      note(options, "ready");
      if (consent_granted && analytics) analytics->track("app_launched");
      // The launch-time update check, whatever the consent; nothing waits for it. Before it,
      // what a download cut short by a crash left beside the image goes.
      runtime.spawn([state] {
        updater::remove_stale_update_files_beside_running_image();
        updater::check_update(*state->updater, state->events.get());
      });
      return;
    }
    note(options, "exit:reactive-shutdown");
    catalog::request_reactive_shutdown(*state->reactive);
    note(options, "exit:cache-cleanup");
    cleanup_extraction_cache_on_exit();
    if (consent_granted) {
      note(options, "exit:app-exited");
      // Both events of a short run leave before the process ends, but a slow service never
      // holds the exit longer than 3 s.
      const auto deadline = std::chrono::steady_clock::now() + kExitFlushLimit;
      if (analytics) {
        analytics->track("app_exited");
        analytics->flush(kExitFlushLimit);
      }
      crash_reports->flush(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
          deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
    }
    note(options, "exit:done");
  });
  exit_now(code);
}

}  // namespace qb::shell
