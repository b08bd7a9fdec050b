// How soon the real application shows itself: from the moment it is asked to start to its window
// on screen, its splash drawn and its first screen drawn, under a private Xvfb, through
// WebKitWebDriver. Goals (a quiet machine): the splash drawn within 1.0 s, the first screen
// within 1.5 s.
//
//   build/bin/qb_app_startup_bench [runs]     (default 5; prints every run and the medians)
//
// Two first screens are timed: a new user's (the set-up screen) and a returning user's (the
// dashboard of a generated library of 500 objects). A returning user has launched the application
// before, so the graphics driver's shader cache in their cache folder holds what that launch
// compiled; every run here has new folders, so the returning user's runs share one shader cache,
// filled by a first launch that is not counted. (Without a GPU, Mesa compiles the compositor's
// shaders on the processor: a new user's first frame waits for that.)
//
// The page marks "splash-drawn" and "first-screen-drawn" once each is painted, and the steps
// before them ("page-script-run", "splash-photo-loaded", "content-ready"); the time is taken from
// just before the driver is asked for a session, so the driver's start of the process counts
// against the application.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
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
  // Where the time before those went, seconds after launch: the page asked for, its document
  // received, its script run, the splash photograph loaded, the first screen's content ready.
  double page_requested = -1;
  double document = -1;
  double script_run = -1;
  double photo = -1;
  double content_ready = -1;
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
            const at = (offset) => performance.timeOrigin + offset;
            const found = Object.fromEntries(
              performance.getEntriesByType("mark").map((m) => [m.name, at(m.startTime)]));
            const navigation = performance.getEntriesByType("navigation")[0];
            found["page-requested"] = performance.timeOrigin;
            if (navigation) found["document"] = at(navigation.responseEnd);
            done(found);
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
  auto seconds = [&](const char* mark) {
    return marks.contains(mark) && marks[mark].is_number() ? (marks[mark].get<double>() - launch) / 1000 : -1;
  };
  run.page_requested = seconds("page-requested");
  run.document = seconds("document");
  run.script_run = seconds("page-script-run");
  run.photo = seconds("splash-photo-loaded");
  run.content_ready = seconds("content-ready");
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// Keeps Mesa's shader cache in one folder of its own while it lives, for the runs of a returning user.
class SharedShaderCache {
 public:
  SharedShaderCache() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-shader-cache-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      folder_ = pattern;
      ::setenv("MESA_SHADER_CACHE_DIR", folder_.c_str(), 1);
    }
  }
  ~SharedShaderCache() {
    ::unsetenv("MESA_SHADER_CACHE_DIR");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SharedShaderCache(const SharedShaderCache&) = delete;
  SharedShaderCache& operator=(const SharedShaderCache&) = delete;

 private:
  std::filesystem::path folder_;
};

void measure(const char* name, bool with_library, int runs) {
  std::vector<double> windows, splashes, firsts;
  std::optional<SharedShaderCache> shader_cache;
  if (with_library) {
    shader_cache.emplace();
    if (!one_run(true))
      std::printf("  %-12s the launch that fills the shader cache did not complete\n", name);
  }
  for (int i = 0; i < runs; ++i) {
    auto run = one_run(with_library);
    if (!run) continue;
    std::printf("  %-12s run %d: window %.2f s, splash drawn %.2f s, first screen drawn %.2f s\n", name,
                i + 1, run->window, run->splash, run->first_screen);
    std::printf(
        "  %-12s        page asked %.2f s, document %.2f s, script run %.2f s, photo %.2f s, "
        "content ready %.2f s\n",
        "", run->page_requested, run->document, run->script_run, run->photo, run->content_ready);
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

// NOLINTNEXTLINE(bugprone-exception-escape): a throw that gets here is a fault; terminate reports it
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char line[128] = {};
  if (load && std::fgets(line, sizeof line, load)) std::printf("load before: %s", line);
  if (load) std::fclose(load);
  // A new user's cache folder is new and empty, as each run's own is.
  ::unsetenv("MESA_SHADER_CACHE_DIR");
  measure("new user", false, runs);
  measure("library", true, runs);
  return 0;
}
