// Starts crash reporting the way the application does, then ends the way it is told:
//   qb_crash_test_app <report address or "-"> <segv|abort|terminate|overflow-worker|exit>
// Started with "--crash-reporter-server=…" it is the crash-dump process instead. Never shipped.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "shell/telemetry/crash_dump.hpp"
#include "shell/telemetry/log_bridge.hpp"
#include "shell/telemetry/telemetry_settings.hpp"

using namespace qb::shell::telemetry;

namespace {

volatile bool g_stop = false;

// Recurses until the stack runs out; the volatile frame keeps the compiler from making it a loop.
int overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_stop) return 0;
  return overflow(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with(kCrashReporterServerArg)) {
    return run_crash_report_server(std::string_view(argv[1]).substr(kCrashReporterServerArg.size()));
  }
  if (argc != 3) return 2;
  const std::string address = argv[1];
  CrashReportOptions options;
  options.address = address == "-" ? std::nullopt : parse_report_address(address);
  options.release = release_name();
  options.client = telemetry_client(address);
  auto client = std::make_shared<CrashReportClient>(options);
  qb::log::set_sink(make_log_bridge(client));
  qb::log::set_max_level(qb::log::Level::warn);
  qb::log::warn("qb::test", "kept as a breadcrumb before the dump process starts");
  if (client->enabled()) {
    auto started = start_crash_dump_process(std::filesystem::read_symlink("/proc/self/exe"), *client);
    if (!started) return 3;
  }
  qb::log::warn("qb::test", "the last breadcrumb, password=hunter2");

  const std::string_view how = argv[2];
  if (how == "segv") std::raise(SIGSEGV);
  if (how == "abort") std::abort();
  if (how == "terminate") std::terminate();
  if (how == "overflow-worker") {
    // On a worker of the runtime, where commands run; the main thread waits to be ended.
    qb::Runtime runtime(1);
    runtime.spawn([] { std::exit(overflow(0)); });
    for (;;) ::pause();
  }
  return 0;
}
