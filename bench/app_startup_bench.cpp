// How soon the real application shows itself: from the moment it is asked to start to its window
// on screen, its splash drawn and its first screen drawn, under a private Xvfb, through
// WebKitWebDriver. Goals (a quiet machine): the splash drawn within 1.0 s, the first screen
// within 1.5 s.
//
//   build/bin/qb_app_startup_bench [runs]     (default 5; prints every run and the medians)
//
// Two first screens are timed: a new user's (the set-up screen) and a returning user's (the
// dashboard of a generated library of 500 objects). The page marks "splash-drawn" and
// "first-screen-drawn" once each is painted; the time is taken from just before the driver is
// asked for a session, so the driver's start of the process counts against the application.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shell/webview/testing/gui_harness.hpp"

namespace {

using namespace qb::gui_test;
using qb::Json;
using Clock = std::chrono::system_clock;

constexpr double kSplashGoalS = 1.0;
constexpr double kFirstScreenGoalS = 1.5;

struct Run {
  double window = -1;        // the window mapped, seconds after launch
  double splash = -1;        // the splash drawn
  double first_screen = -1;  // the first screen drawn
};

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

std::filesystem::path library_fixture_tool() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qb_make_library_fixture";
}

bool prepare_library(GuiEnvironment& env) {
  const auto library = env.root() / "library";
  Process make({library_fixture_tool().string(), "--objects", "500", library.string()}, env.root());
  if (make.wait_exit(std::chrono::minutes(2)) != 0) {
    std::fprintf(stderr, "qb_make_library_fixture failed: %s\n", make.output().c_str());
    return false;
  }
  auto written = write_app_config(env, app_config(library));
  if (!written) std::fprintf(stderr, "%s\n", written.error().c_str());
  return static_cast<bool>(written);
}

std::optional<Run> one_run(bool with_library) {
  GuiEnvironment env("1920x1080");
  if (with_library && !prepare_library(env)) return std::nullopt;
  WebDriver driver(env.root());

  // The window's first mapping is seen from outside the application, by polling the X server.
  std::atomic<bool> stop{false};
  std::atomic<double> mapped_at{-1};
  const double launch = epoch_ms();
  std::thread watcher([&] {
    while (!stop) {
      if (main_window_viewable()) {
        mapped_at = epoch_ms();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool started = driver.start_session(app_executable());
  // Asked again until both are there: a loaded machine may take longer than a script may run.
  auto marks = Json();
  if (started) {
    wait_until(
        [&] {
          marks = driver.execute_async(R"JS(
            const done = arguments[arguments.length - 1];
            const found = performance.getEntriesByType("mark")
              .filter((m) => m.name === "splash-drawn" || m.name === "first-screen-drawn");
            done(Object.fromEntries(found.map((m) => [m.name, performance.timeOrigin + m.startTime])));
          )JS");
          return marks.is_object() && marks.contains("splash-drawn") && marks.contains("first-screen-drawn");
        },
        std::chrono::minutes(2));
  }
  wait_until([&] { return mapped_at >= 0; }, std::chrono::seconds(10));
  stop = true;
  watcher.join();
  if (!marks.is_object() || !marks.contains("splash-drawn")) {
    std::fprintf(stderr, "no marks from the page: %s\n", marks.dump().c_str());
    return std::nullopt;
  }
  Run run;
  if (mapped_at >= 0) run.window = (mapped_at - launch) / 1000;
  run.splash = (marks["splash-drawn"].get<double>() - launch) / 1000;
  run.first_screen = (marks["first-screen-drawn"].get<double>() - launch) / 1000;
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void measure(const char* name, bool with_library, int runs) {
  std::vector<double> windows, splashes, firsts;
  for (int i = 0; i < runs; ++i) {
    auto run = one_run(with_library);
    if (!run) continue;
    std::printf("  %-12s run %d: window %.2f s, splash drawn %.2f s, first screen drawn %.2f s\n", name,
                i + 1, run->window, run->splash, run->first_screen);
    windows.push_back(run->window);
    splashes.push_back(run->splash);
    firsts.push_back(run->first_screen);
  }
  if (splashes.empty()) {
    std::printf("%s: no run completed\n", name);
    return;
  }
  const double splash = median(splashes), first = median(firsts);
  std::printf(
      "%-12s median of %zu: window %.2f s; splash drawn %.2f s (goal <= %.1f s) %s; "
      "first screen drawn %.2f s (goal <= %.1f s) %s\n",
      name, splashes.size(), median(windows), splash, kSplashGoalS, splash <= kSplashGoalS ? "met" : "MISSED",
      first, kFirstScreenGoalS, first <= kFirstScreenGoalS ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char line[128] = {};
  if (load && std::fgets(line, sizeof line, load)) std::printf("load before: %s", line);
  if (load) std::fclose(load);
  measure("new user", false, runs);
  measure("library", true, runs);
  return 0;
}
