#include "shell/telemetry/log_bridge.hpp"

namespace qb::shell::telemetry {

log::Sink make_log_bridge(std::shared_ptr<CrashReportClient> client) {
  return [client = std::move(client)](log::Level level, std::string_view target, std::string_view message) {
    if (level == log::Level::error) {
      client->capture_log_error(target, message);
    } else if (level == log::Level::warn) {
      client->add_log_breadcrumb(target, message);
    }
  };
}

}  // namespace qb::shell::telemetry
