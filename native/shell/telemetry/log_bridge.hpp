#pragma once

#include <memory>

#include "core/log.hpp"
#include "shell/telemetry/crash_report_client.hpp"

namespace qb::shell::telemetry {

// The process's only logger: error lines become error reports, warn lines breadcrumbs; nothing is
// written to a console or a file. A disabled client drops both.
log::Sink make_log_bridge(std::shared_ptr<CrashReportClient> client);

}  // namespace qb::shell::telemetry
