// The real application under a private X server: window, bridge, exit, single instance, and
// WebKitWebDriver driving it.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>

#include "http/testing/local_http_server.hpp"
#include "shell/webview/testing/gui_harness.hpp"

namespace qb::gui_test {
namespace {

class GuiTest : public ::testing::Test {
 protected:
  GuiEnvironment env;
};

TEST_F(GuiTest, ShowsTheWindowAfterTheFirstLoadAndRunsTheExitStepsInOrderWhenClosed) {
  // The fallback that reveals a window the page never shows is put out of reach, so the window
  // coming up proves the page asked for it however slow the machine is.
  Process app({test_app_executable().string()}, env.root(), {{"QB_TEST_REVEAL_FALLBACK_MS", "3600000"}});
  ASSERT_TRUE(wait_until([&] { return env.traced("page-loaded"); }, kStartTimeout)) << app.output();
  ASSERT_TRUE(wait_until(main_window_viewable, kStartTimeout)) << app.output();
  EXPECT_TRUE(env.traced("ready"));
  EXPECT_FALSE(env.traced("reveal"));

  ASSERT_TRUE(request_main_window_close());
  auto code = app.wait_exit(kStartTimeout);
  ASSERT_TRUE(code) << app.output();
  EXPECT_EQ(*code, 0) << app.output();

  std::vector<std::string> exit_steps;
  for (const auto& line : env.trace()) {
    if (line.starts_with("exit:")) exit_steps.push_back(line);
  }
  // Without consent no "app_exited" is sent.
  EXPECT_EQ(exit_steps,
            (std::vector<std::string>{"exit:reactive-shutdown", "exit:cache-cleanup", "exit:done"}));
  EXPECT_TRUE(std::filesystem::exists(env.root() / "config" / "com.tarnove.quillbox" / ".window-state.json"));
}

TEST_F(GuiTest, ASecondLaunchFocusesTheFirstAndEndsAtOnce) {
  const auto first_start = std::chrono::steady_clock::now();
  Process first({test_app_executable().string()}, env.root());
  // As a user would: the second launch comes once the first window is up.
  ASSERT_TRUE(wait_until([&] { return env.traced("page-loaded"); }, kStartTimeout)) << first.output();
  ASSERT_TRUE(wait_until(main_window_viewable, kStartTimeout)) << first.output();
  const auto first_up = std::chrono::steady_clock::now() - first_start;

  auto start = std::chrono::steady_clock::now();
  Process second({app_executable().string(), "--ignored", "argument"}, env.root());
  auto code = second.wait_exit(5s);
  ASSERT_TRUE(code) << second.output();
  EXPECT_EQ(*code, 0);
  // Ending at once: well before a window and its page could have been built. Measured against
  // the first launch on the same machine rather than a fixed time, which a loaded machine misses;
  // on a quiet one this is under 2 s.
  const auto second_took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(second_took, first_up) << "the first launch's window took "
                                   << std::chrono::duration<double>(first_up).count() << " s";
  EXPECT_TRUE(wait_until([&] { return env.traced("focus-request"); }, 5s));
  EXPECT_FALSE(first.wait_exit(0ms)) << "the first instance must keep running";
}

TEST_F(GuiTest, EndsWithCode101WhenTheDisplayCannotBeOpened) {
  Process app({app_executable().string()}, env.root(), {{"DISPLAY", ""}});
  auto code = app.wait_exit(kStartTimeout);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101);
  EXPECT_NE(app.output().find("the application cannot be built"), std::string::npos) << app.output();
}

TEST_F(GuiTest, TheCrashReporterServerModeNeverOpensAWindow) {
  // No display at all: opening a window would fail with 101.
  Process app({app_executable().string(), "--crash-reporter-server=/tmp/qb-crash.sock"}, env.root(),
              {{"DISPLAY", ""}});
  auto code = app.wait_exit(kStartTimeout);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << app.output();
}

// Runs the test build with consent granted in the configuration and a local recorder for its
// usage events and reports; answers the names of the events the recorder received.
std::vector<std::string> usage_events_of_one_run(GuiEnvironment& env,
                                                 std::map<std::string, std::string> extra_env) {
  const auto folder = env.root() / "config" / "quillbox";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.json") << R"({"telemetryConsent":"granted"})";
  http::testing::LocalHttpServer recorder;
  recorder.post("/events");
  recorder.post("/api/1/reports");
  recorder.start();
  extra_env["QB_TEST_ANALYTICS_ADDRESS"] = recorder.url("/events");
  extra_env["QB_TEST_ANALYTICS_APP_KEY"] = "A-EU-0123456789";
  extra_env["QB_TEST_CRASH_REPORT_ADDRESS"] = recorder.url("/1").insert(7, "k@");
  Process app({test_app_executable().string()}, env.root(), extra_env);
  EXPECT_TRUE(wait_until([&] { return env.traced("ready"); }, kStartTimeout)) << app.output();
  EXPECT_TRUE(wait_until(main_window_viewable, kStartTimeout)) << app.output();
  EXPECT_TRUE(request_main_window_close());
  EXPECT_EQ(app.wait_exit(kStartTimeout), 0) << app.output();
  std::vector<std::string> names;
  for (const auto& request : recorder.requests()) {
    if (request.path != "/events") continue;
    for (const auto& event : Json::parse(request.body)) names.push_back(event["eventName"]);
  }
  return names;
}

TEST_F(GuiTest, WithConsentTheLaunchAndTheExitAreSentBeforeTheProcessEnds) {
  EXPECT_EQ(usage_events_of_one_run(env, {}), (std::vector<std::string>{"app_launched", "app_exited"}));
  EXPECT_TRUE(env.traced("exit:app-exited"));
}

TEST_F(GuiTest, DoNotTrackSendsNothingWhateverTheConsent) {
  EXPECT_TRUE(usage_events_of_one_run(env, {{"DO_NOT_TRACK", "1"}}).empty());
  EXPECT_FALSE(env.traced("exit:app-exited"));
}

TEST_F(GuiTest, WebDriverDrivesTheApplication) {
  // The page must show what the dispatcher answers.

  // A configured sync folder with a file inside, and one outside it.
  auto sync_dir = env.root() / "sync";
  std::filesystem::create_directories(sync_dir / "pack");
  std::ofstream(sync_dir / "pack" / "inside.txt") << "inside";
  std::ofstream(env.root() / "outside.txt") << "outside";
  const auto written = write_app_config(env, app_config(sync_dir));
  ASSERT_TRUE(written) << written.error();

  WebDriver driver(env.root());
  ASSERT_TRUE(driver.start_session(app_executable()));

  // The page has rendered its root (the splash, then the first screen).
  const auto element = driver.wait_for_element("#root [data-splash-phase]");
  ASSERT_FALSE(element.contains("error")) << element.dump();

  auto answers = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const q = window.__quillbox;
    const settle = (p) => p.then((v) => "ok " + JSON.stringify(v), (e) => "error " + JSON.stringify(e));
    Promise.all([
      settle(q.invoke("config_exists", {})),
      settle(q.invoke("no_such_command", {})),
      settle(q.invoke("plugin:dialog|save", {})),
    ]).then(done);
  )JS");
  EXPECT_EQ(answers, Json::array({"ok true", R"(error "command no_such_command not found")",
                                  R"(error "plugin:dialog|save not allowed")"}));

  // The page's policy blocks images from hosts other than the service's, before any request.
  auto violation = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    document.addEventListener("securitypolicyviolation", (e) => done(e.effectiveDirective), { once: true });
    const img = new Image();
    img.src = "https://example.org/thumbnail.png";
    setTimeout(() => done("loaded without a violation"), 3000);
  )JS");
  EXPECT_EQ(violation, "img-src");

  // Files of the configured sync folder are readable through the asset scheme; others are not.
  auto assets = driver.execute_async(R"JS(
    const [sync, outside, done] = arguments;
    const read = (path) => fetch("asset://localhost/" + encodeURIComponent(path)).then(
      (r) => (r.ok ? r.text() : "refused " + r.status), () => "refused");
    Promise.all([read(sync + "/pack/inside.txt"), read(outside)]).then(done);
  )JS",
                                     {sync_dir.string(), (env.root() / "outside.txt").string()});
  EXPECT_EQ(assets, Json::parse(R"(["inside", "refused 403"])"));

  // Navigation away from the app's origin is refused.
  driver.execute_async("location.href = 'https://example.com/'; setTimeout(arguments[0], 300);");
  EXPECT_EQ(driver.command("GET", "/url"), "quillbox://localhost/index.html");

  // And the window is drawn on the screen, as the page tests' screenshots take it.
  const auto shown = capture_painted_screen(kStartTimeout);
  ASSERT_GT(shown.width, 0);
  EXPECT_TRUE(save_png(shown, page_shots_folder() / "webdriver-session.png"));
}

// What a user sees first, on a screen smaller than the configured window: the page's own
// stylesheet applied, the page's title row as the only one, the window inside the screen.
TEST(GuiPageTest, TheRealApplicationShowsItsStyledPageWithOneTitleRowOnScreen) {
  GuiEnvironment env("1600x1000");
  WebDriver driver(env.root());
  ASSERT_TRUE(driver.start_session(app_executable()));
  const auto root = driver.wait_for_element("#root [data-splash-phase]");
  ASSERT_FALSE(root.contains("error")) << root.dump();

  // The page's palette is light or dark as the system prefers; either way the stylesheet sets
  // the page's background and text colours, which without it are transparent and black.
  auto page = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const colour = (css) => {
      const probe = document.createElement("div");
      probe.style.color = css;
      document.body.append(probe);
      const value = getComputedStyle(probe).color;
      probe.remove();
      return value;
    };
    const root = getComputedStyle(document.documentElement);
    const sheets = [...document.querySelectorAll('link[rel="stylesheet"]')];
    const scripts = [...document.querySelectorAll("script[src]")];
    const urls = [location.href, ...sheets.map((l) => l.href), ...scripts.map((s) => s.src)];
    Promise.all(urls.map((url) => fetch(url).then((r) => r.status + " " + r.headers.get("content-type")))).then(
      (types) => done({
        background: root.backgroundColor,
        color: getComputedStyle(document.body).color,
        palette_background: colour(root.getPropertyValue("--mm-bg0")),
        palette_text: colour(root.getPropertyValue("--mm-fg0")),
        stylesheets: sheets.length,
        unapplied: sheets.filter((l) => !l.sheet).map((l) => l.href),
        types,
      }));
  )JS");
  ASSERT_TRUE(page.is_object()) << page.dump();
  EXPECT_TRUE(page["background"] == "rgb(248, 249, 250)" || page["background"] == "rgb(11, 12, 15)")
      << page.dump();
  EXPECT_EQ(page["background"], page["palette_background"]);
  EXPECT_EQ(page["color"], page["palette_text"]);
  EXPECT_GE(page["stylesheets"], 1);
  EXPECT_EQ(page["unapplied"], Json::array()) << "a stylesheet was refused";
  ASSERT_TRUE(page["types"].is_array());
  EXPECT_EQ(page["types"][0], "200 text/html; charset=utf-8");
  for (const auto& type : page["types"]) {
    auto text = type.get<std::string>();
    EXPECT_TRUE(text == "200 text/html; charset=utf-8" || text == "200 text/css; charset=utf-8" ||
                text == "200 text/javascript; charset=utf-8")
        << text;
  }

  ASSERT_TRUE(wait_until(main_window_viewable, kStartTimeout));
  // The window manager and the task bar get the application's icon at every size it has.
  EXPECT_EQ(main_window_icon_sizes(), (std::vector<int>{16, 32, 128, 256}));
  auto window = main_window_rect();
  ASSERT_TRUE(window);
  // The colours in the window, every fourth pixel, within `rows` of its top edge.
  auto colours_of = [&](const ScreenPixels& pixels, int rows_from, int rows_to) {
    std::set<std::uint32_t> colours;
    for (int y = window->y + rows_from; y < window->y + std::min(rows_to, window->height); y += 4)
      for (int x = window->x; x < window->x + window->width; x += 4) colours.insert(pixels.at(x, y));
    return colours.size();
  };
  // The splash shows its photograph, dimmed but sharp, with its thousands of colours, before the
  // first screen takes its place over the blurred one. A web view drawing in software on a loaded
  // machine can take many seconds for the first photograph, hence the start-up limit.
  ScreenPixels splash;
  EXPECT_TRUE(wait_until(
      [&] {
        splash = capture_screen();
        return !splash.rgb.empty() && colours_of(splash, 0, window->height) >= 2000;
      },
      kStartTimeout))
      << colours_of(splash, 0, window->height) << " colours";
  EXPECT_TRUE(save_png(splash, page_shots_folder() / "main-window-splash-1600x1000.png"));

  // What the user sees once the splash has given way to the first screen: the page answers when
  // the fonts are in, the backdrop's transitions have ended and two frames have been drawn since;
  // the screen is then taken once it holds still.
  auto drawn = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const gate = document.querySelector("#root [data-splash-phase]");
    const content = new Promise((resolve) => {
      const check = () => (gate.dataset.splashPhase === "content" ? resolve() : setTimeout(check, 50));
      check();
    });
    const finite = () => document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
    content
      .then(() => Promise.all([document.fonts.ready, ...finite().map((a) => a.finished)]))
      .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done("drawn"))), (e) => done(String(e)));
  )JS");
  EXPECT_EQ(drawn, "drawn");
  auto as_shown = capture_painted_screen(kStartTimeout);
  ASSERT_FALSE(as_shown.rgb.empty());
  EXPECT_TRUE(save_png(as_shown, page_shots_folder() / "main-window-1600x1000.png"));
  // The first screen is drawn, not the bare window; and above it the blurred photograph shades
  // the backdrop, which without it is one flat colour.
  EXPECT_GE(colours_of(as_shown, 0, window->height), 50u);
  EXPECT_GE(colours_of(as_shown, 60, 200), 10u);

  // The splash photograph covers the whole page; without it the document's own background must
  // reach the window's top edge.
  driver.execute_async(
      "document.getElementById('root').style.visibility = 'hidden';"
      "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 300)));");
  window = main_window_rect();
  ASSERT_TRUE(window);
  auto screen = screen_rect();
  EXPECT_GE(window->x, 0);
  EXPECT_GE(window->y, 0);
  EXPECT_LE(window->x + window->width, screen.width);
  EXPECT_LE(window->y + window->height, screen.height);

  auto pixels = capture_screen();
  ASSERT_FALSE(pixels.rgb.empty());
  // GTK's own title bar was a grey strip across the top; the page's title row has the page's
  // background.
  unsigned r = 0, g = 0, b = 0;
  ASSERT_EQ(std::sscanf(page["background"].get<std::string>().c_str(), "rgb(%u, %u, %u)", &r, &g, &b), 3);
  auto near_page = [&](std::uint32_t rgb) {
    auto close = [](unsigned have, unsigned want) { return (have > want ? have - want : want - have) <= 3; };
    return close((rgb >> 16) & 0xff, r) && close((rgb >> 8) & 0xff, g) && close(rgb & 0xff, b);
  };
  for (int y : {4, 20, 44, 60}) {
    SCOPED_TRACE(y);
    auto pixel = pixels.at(window->x + window->width / 2, window->y + y);
    EXPECT_TRUE(near_page(pixel)) << std::hex << pixel;
  }
}

TEST_F(GuiTest, ChannelMessagesArriveBeforeTheCallsAnswer) {
  WebDriver driver(env.root());
  ASSERT_TRUE(driver.start_session(test_app_executable()));
  // The page has rendered its root, so its bridge is installed in the document the driver
  // scripts: the load the shell reports can come before the driver's document has run its scripts.
  const auto element = driver.wait_for_element("#root [data-splash-phase]");
  ASSERT_FALSE(element.contains("error")) << element.dump();
  auto seen = driver.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const q = window.__quillbox;
    const seen = [];
    const channel = new q.Channel((m) => seen.push(m));
    q.invoke("test_channel_burst", { count: 200, onEvent: channel }).then(
      (answer) => { seen.push("answer " + answer); done(seen); },
      (error) => done(["error", String(error)]));
  )JS");
  ASSERT_TRUE(seen.is_array()) << seen.dump();
  ASSERT_EQ(seen.size(), 201u) << seen.dump();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(seen.back(), "answer 200");
}

}  // namespace
}  // namespace qb::gui_test
