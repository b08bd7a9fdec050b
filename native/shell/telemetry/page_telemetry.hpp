#pragma once

// What the page's own crash-report and analytics clients hand over through the shell's bridge:
// "plugin:crash-report|breadcrumb" {breadcrumb}, "plugin:crash-report|envelope" {envelope} and
// "plugin:analytics|track_event" {event, props?}.

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/telemetry/analytics_client.hpp"
#include "shell/telemetry/crash_report_client.hpp"

namespace qb::shell::telemetry {

Status accept_page_breadcrumb(CrashReportClient& client, const Json& args);
Status accept_page_envelope(CrashReportClient& client, const Json& args);
Status accept_page_usage_event(AnalyticsClient& client, const Json& args);

}  // namespace qb::shell::telemetry
