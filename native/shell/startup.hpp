#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/telemetry/telemetry_settings.hpp"
#include "shell/webview/app_shell.hpp"

namespace qb::shell {

// Hears the milestones of a run of the application ("ready", "page-loaded", "reveal",
// "focus-request", "exit:reactive-shutdown", "exit:cache-cleanup", "exit:app-exited",
// "exit:done"). The shipped application has none; the GUI tests' build of the application
// records them.
class StartupObserver {
 public:
  virtual ~StartupObserver() = default;
  virtual void step(std::string_view name) = 0;
};

struct StartupOptions {
  StartupObserver* observer = nullptr;
  // Tried before the dispatcher; the GUI tests' build adds test-only commands here.
  webview::CommandHandler extra_commands;
  // Where crash reports and usage events go instead of the build's settings; only the GUI tests'
  // build sets it, to point them at a local recorder.
  std::optional<telemetry::TelemetrySettings> telemetry;
  // The marketplace the sign-in, refresh and sync commands reach instead of the real service;
  // only the GUI tests' build sets it, from take_service_origin_flag (loopback origins only).
  std::optional<std::string> service_origin;
  // How long after the first load a window the page has not shown is revealed anyway; a test
  // that must see the page show it lengthens it, so that a slow machine cannot beat the page.
  std::chrono::milliseconds reveal_fallback_delay{3000};
  // How --help names the program, the options a build adds to its synopsis ("[--flag ARG]") and
  // their lines ("  --flag ARG  what it does\n"); only the GUI tests' build changes them.
  std::string_view program_name = "quillbox";
  std::string_view extra_synopsis;
  std::string_view extra_usage;
};

// The whole life of the process: start-up, the event loop, the exit steps. Ends the process
// with exit code 0 after a normal exit or a second launch, 101 after a fatal start-up error.
[[noreturn]] void run(int argc, char** argv, const StartupOptions& options = {});

}  // namespace qb::shell
