/*
 * Passes crash-report and usage-event commands from the page to the telemetry clients. Each plugin
 * matches the command by name, hands the arguments unchanged to a telemetry function that accepts
 * or refuses them, and calls the responder before handle returns. The factories move the client
 * into the plugin, which shares its ownership; it must not be null, since handle dereferences it
 * unchecked.
 */
#include "shell/telemetry/page_telemetry.hpp"
#include "shell/webview/shell_plugins.hpp"

namespace qb::shell::webview {
namespace {

// Success carries no value, only the text null; a refusal carries the error text, passed through
// quote.
void answer(const Status& accepted, const Responder& respond) {
  respond(accepted ? CommandAnswer::resolve("null") : CommandAnswer::reject(quote(accepted.error())));
}

class CrashReportPlugin : public ShellPlugin {
 public:
  explicit CrashReportPlugin(std::shared_ptr<telemetry::CrashReportClient> client)
      : client_(std::move(client)) {}
  std::string_view name() const override { return "crash-report"; }

  bool handle(AppShell&, std::string_view, std::string_view command, const Json& args,
              Responder respond) override {
    if (command == "envelope") {
      // True means the command was recognised, not accepted: a refused envelope is rejected
      // through respond and still returns true.
      answer(telemetry::accept_page_envelope(*client_, args), respond);
      return true;
    }
    if (command == "breadcrumb") {
      answer(telemetry::accept_page_breadcrumb(*client_, args), respond);
      return true;
    }
    // For an unknown command respond is left uncalled.
    return false;
  }

 private:
  std::shared_ptr<telemetry::CrashReportClient> client_;
};

class AnalyticsPlugin : public ShellPlugin {
 public:
  explicit AnalyticsPlugin(std::shared_ptr<telemetry::AnalyticsClient> client) : client_(std::move(client)) {}
  std::string_view name() const override { return "analytics"; }

  bool handle(AppShell&, std::string_view, std::string_view command, const Json& args,
              Responder respond) override {
    if (command != "track_event") return false;
    answer(telemetry::accept_page_usage_event(*client_, args), respond);
    return true;
  }

 private:
  std::shared_ptr<telemetry::AnalyticsClient> client_;
};

}  // namespace

std::unique_ptr<ShellPlugin> make_crash_report_plugin(std::shared_ptr<telemetry::CrashReportClient> client) {
  return std::make_unique<CrashReportPlugin>(std::move(client));
}

std::unique_ptr<ShellPlugin> make_analytics_plugin(std::shared_ptr<telemetry::AnalyticsClient> client) {
  return std::make_unique<AnalyticsPlugin>(std::move(client));
}

}  // namespace qb::shell::webview
