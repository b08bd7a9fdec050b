// What the real application costs while nothing happens: the processor time of its web process
// (and of the application's own process) over 30 s with the dashboard of a generated library of
// 500 objects shown and no run, under a private Xvfb, through WebKitWebDriver.
// Goal: the web process at most 2 % of one core.
//
//   build/bin/qb_app_idle_cpu_bench [seconds]     (default 30)
//
// It also lists the animations running on the page when the measure starts: an endless one is
// the usual reason for a busy idle page.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/webview/testing/gui_harness.hpp"

namespace {

using namespace qb::gui_test;
using qb::Json;

constexpr double kWebProcessGoalPercent = 2.0;

struct Stat {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
  double cpu_seconds = 0;  // user and system time so far
};

std::optional<Stat> stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name is in parentheses and may hold spaces; the fields after it are plain.
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Stat stat;
  stat.pid = pid;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::string state;
  long parent = 0;
  rest >> state >> parent;
  std::string skip;
  for (int field = 5; field < 14; ++field) rest >> skip;
  unsigned long long user = 0, system = 0;
  rest >> user >> system;
  stat.parent = static_cast<pid_t>(parent);
  stat.cpu_seconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return stat;
}

std::vector<Stat> children_of(pid_t parent) {
  std::vector<Stat> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = stat_of(static_cast<pid_t>(std::stoi(name)));
    if (stat && stat->parent == parent) out.push_back(*stat);
  }
  return out;
}

// This process starts the driver, the driver the application, the application its web process.
std::optional<Stat> descendant(pid_t from, const std::vector<std::string>& names) {
  pid_t at = from;
  std::optional<Stat> found;
  for (const auto& wanted : names) {
    found.reset();
    for (const auto& child : children_of(at)) {
      if (child.name.starts_with(wanted)) found = child;
    }
    if (!found) return std::nullopt;
    at = found->pid;
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  GuiEnvironment env("1920x1080");
  const auto library = env.root() / "library";
  const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qb_make_library_fixture";
  Process make({tool.string(), "--objects", "500", library.string()}, env.root());
  if (make.wait_exit(std::chrono::minutes(2)) != 0) {
    std::fprintf(stderr, "qb_make_library_fixture failed: %s\n", make.output().c_str());
    return 1;
  }
  if (auto written = write_app_config(env, app_config(library)); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }

  WebDriver driver(env.root());
  if (!driver.start_session(app_executable())) {
    std::fprintf(stderr, "no WebDriver session\n");
    return 1;
  }
  // The dashboard shown, the fonts in, and no animation running for three seconds (the
  // backdrop's, the cards' entries; cards a later answer of the library adds play theirs then):
  // what follows is the idle window.
  auto shown = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    let lastMoving = performance.now();
    const check = () => {
      const gate = document.querySelector("[data-splash-phase]");
      const shown = gate?.dataset.splashPhase === "content" && document.querySelector("[data-testid=producer-card]");
      if (!shown || document.getAnimations().some((a) => a.playState === "running")) lastMoving = performance.now();
      if (performance.now() - lastMoving >= 3000) document.fonts.ready.then(() => done("shown"));
      else setTimeout(check, 100);
    };
    check();
  )JS");
  if (shown != "shown") {
    std::fprintf(stderr, "the dashboard did not show: %s\n", shown.dump().c_str());
    return 1;
  }
  const auto running_animations = [&] {
    return driver.execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      done(document.getAnimations().filter((a) => a.playState === "running").map((a) => {
        const el = a.effect?.target;
        const what = a.animationName ?? a.transitionProperty ?? "script";
        const endless = a.effect?.getTiming().iterations === Infinity ? " (endless)" : "";
        const at = " at " + Math.round(a.currentTime ?? -1) + " ms";
        return what + endless + at + " on " + (el ? el.tagName.toLowerCase() + "." + String(el.className).split(" ").slice(0, 4).join(".") : "?");
      }));
    )JS");
  };
  const auto running = running_animations();

  const auto app = descendant(::getpid(), {"WebKitWebDriv", "quillbox"});
  const auto web = app ? descendant(app->pid, {"WebKitWebProc"}) : std::nullopt;
  if (!app || !web) {
    std::fprintf(stderr, "cannot find the application's processes\n");
    return 1;
  }
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char line[128] = {};
  if (load && std::fgets(line, sizeof line, load)) std::printf("load before: %s", line);
  if (load) std::fclose(load);
  std::printf("running animations at the start: %s\n", running.dump().c_str());

  const auto start = std::chrono::steady_clock::now();
  const double web_before = web->cpu_seconds, app_before = app->cpu_seconds;
  // Each fifth of the measure on its own too: a cost that fades is the start-up's, not the idle's.
  double web_last = web_before;
  std::printf("web process per fifth of the measure (%% of one core):");
  for (int part = 0; part < 5; ++part) {
    std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 200));
    if (auto now = stat_of(web->pid)) {
      std::printf(" %.1f", 100 * (now->cpu_seconds - web_last) / (seconds / 5.0));
      web_last = now->cpu_seconds;
    }
  }
  std::printf("\n");
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto web_after = stat_of(web->pid), app_after = stat_of(app->pid);
  if (!web_after || !app_after) {
    std::fprintf(stderr, "the application ended during the measure\n");
    return 1;
  }
  const double web_percent = 100 * (web_after->cpu_seconds - web_before) / elapsed;
  const double app_percent = 100 * (app_after->cpu_seconds - app_before) / elapsed;
  std::printf("idle over %.0f s, dashboard of 500 objects, no run:\n", elapsed);
  std::printf("  web process  %5.1f %% of one core (goal <= %.0f %%) %s\n", web_percent,
              kWebProcessGoalPercent, web_percent <= kWebProcessGoalPercent ? "met" : "MISSED");
  std::printf("  application  %5.1f %% of one core\n", app_percent);
  std::printf("running animations at the end: %s\n", running_animations().dump().c_str());
  return 0;
}
