// The application as the GUI tests run it: the real start-up, plus a record of its milestones
// in the file named by QB_TEST_TRACE, one test-only command, and "--service-origin URL" (first,
// loopback only) to sign in to and sync from a fake marketplace. Never shipped.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "shell/service_origin_flag.hpp"
#include "shell/startup.hpp"

namespace {

class FileTrace : public qb::shell::StartupObserver {
 public:
  explicit FileTrace(const char* path) : path_(path) {}
  void step(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (FILE* f = std::fopen(path_, "a")) {
      std::fprintf(f, "%.*s\n", static_cast<int>(name.size()), name.data());
      std::fclose(f);
    }
  }

 private:
  const char* path_;
  std::mutex mutex_;
};

// "test_channel_burst" {count, onEvent}: sends `count` messages 0..count-1 on the channel from
// a worker thread, then answers `count`.
bool test_commands(const qb::CommandCall& call) {
  if (call.command != "test_channel_burst") return false;
  auto count = call.args.value("count", 0);
  auto channel = call.open_channel ? call.open_channel(call.args.value("onEvent", qb::Json())) : nullptr;
  if (!channel) {
    call.reply(qb::CommandAnswer::reject(qb::quote("no channel")));
    return true;
  }
  std::thread([count, channel, reply = call.reply] {
    // A page that went away drops the rest; the call is still answered.
    for (int i = 0; i < count; ++i) (void)channel->send(std::to_string(i));
    reply(qb::CommandAnswer::resolve(std::to_string(count)));
  }).detach();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static FileTrace* trace = nullptr;
  if (const char* path = std::getenv("QB_TEST_TRACE")) trace = new FileTrace(path);
  qb::shell::StartupOptions options;
  auto service_origin = qb::shell::take_service_origin_flag(argc, argv);
  if (!service_origin) {
    std::cerr << "qb_gui_test_app: " << service_origin.error() << '\n';
    return 2;
  }
  options.service_origin = *service_origin;
  options.program_name = "qb_gui_test_app";
  options.extra_synopsis = "[--service-origin URL]";
  options.extra_usage =
      "  --service-origin URL  sign in to, refresh and sync from the marketplace at URL (a loopback\n"
      "                        http(s) origin, such as qb_fake_marketplace's); first if given\n";
  options.observer = trace;
  options.extra_commands = test_commands;
  // A local recorder instead of the build's telemetry services.
  auto from_env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  options.telemetry = qb::shell::telemetry::TelemetrySettings{from_env("QB_TEST_CRASH_REPORT_ADDRESS"),
                                                              from_env("QB_TEST_ANALYTICS_APP_KEY"),
                                                              from_env("QB_TEST_ANALYTICS_ADDRESS")};
  if (const char* delay = std::getenv("QB_TEST_REVEAL_FALLBACK_MS")) {
    options.reveal_fallback_delay = std::chrono::milliseconds(std::stoul(delay));
  }
  qb::shell::run(argc, argv, options);
}
