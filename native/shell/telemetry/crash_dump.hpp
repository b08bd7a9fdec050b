#pragma once

// Turning a crash of the application into one crash report. The application starts the
// crash-dump process (this same executable with "--crash-reporter-server=fd:<n>") joined to it by
// a socket pair, tells it the report address and keeps it told of every breadcrumb. A fatal
// signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or std::terminate sends one short message
// over the socket, async-signal-safely; the crash-dump process then sends the report and ends.
// When the application ends without a crash, the socket closes and the process ends quietly.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/telemetry/crash_report_client.hpp"

namespace qb::shell::telemetry {

inline constexpr std::string_view kCrashReporterServerArg = "--crash-reporter-server=";

// Starts the crash-dump process for `client` (enabled) and installs the crash handlers. Fails
// when the process cannot be started; the application goes on without it.
Status start_crash_dump_process(const std::filesystem::path& executable, CrashReportClient& client);

// Hands one breadcrumb to the crash-dump process over `socket` without ever waiting: a logging
// thread holds the log's lock while it does, so a crash-dump process that stopped reading must
// not stall every thread that logs. A breadcrumb the socket has no room for is dropped and
// counted; a crash report says how many were.
void forward_breadcrumb(int socket, const Json& breadcrumb);
std::uint64_t dropped_breadcrumbs();

// The crash-dump process: serves the socket named by the argument's value until its parent
// crashes or ends. Returns the process's exit code, 0.
int run_crash_report_server(std::string_view socket_name);

}  // namespace qb::shell::telemetry
