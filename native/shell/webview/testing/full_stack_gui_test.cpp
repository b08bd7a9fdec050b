// The real application against the fake marketplace over HTTP on 127.0.0.1, with the real keyring
// (run inside tools/with-keyring.sh), under a private X server, driven as a user would through
// WebKitWebDriver and, for the native folder dialog, the X keyboard.

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>

#include "shell/webview/testing/gui_harness.hpp"
#include "shell/webview/testing/gui_keyboard.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::gui_test {
namespace {

constexpr auto kRunTimeout = 40s;
// Small enough to sync in a few seconds; the fake puts it over 2 producers, one holding a fifth.
constexpr int kObjects = 24;
constexpr char kEmail[] = "reader@example.com";
constexpr char kPassword[] = "open sesame";

// The fake marketplace serving a generated library until the object goes.
class FakeMarketplace {
 public:
  FakeMarketplace(const std::filesystem::path& folder, const std::vector<std::string>& options)
      : process_(arguments(options), folder, {}, ChildInput::held_open) {
    wait_until(
        [&] {
          static const std::regex listening("^listening (http://127\\.0\\.0\\.1:[0-9]+)\n");
          std::smatch match;
          auto out = process_.output();
          if (std::regex_search(out, match, listening)) origin_ = match[1];
          return !origin_.empty();
        },
        10s);
  }
  const std::string& origin() const { return origin_; }
  std::string log() const { return process_.output(); }

 private:
  static std::vector<std::string> arguments(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {(app_executable().parent_path() / "qb_fake_marketplace").string(),
                                     "--generate", std::to_string(kObjects), "--seed", "7"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  Process process_;
  std::string origin_;
};

// Buttons show their word in brackets with thin spaces inside: "[ sync ]".
std::string button(const std::string& word) {
  return "//button[translate(normalize-space(.), '\u2009', '') = '[" + word + "]']";
}
std::string test_id(const std::string& id) { return "//*[@data-testid='" + id + "']"; }
std::string with_text(const std::string& text) { return "//*[text() = '" + text + "']"; }

// The files of the sync folder's layout, the catalog's own folder left out.
std::vector<std::filesystem::path> layout_files(const std::filesystem::path& sync_dir) {
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::recursive_directory_iterator(sync_dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".qb") {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.push_back(it->path());
    }
  }
  return files;
}

// A size as the page shows one below 1 GiB: binary units, one decimal above bytes.
std::string size_text(std::uintmax_t bytes) {
  constexpr const char* kUnits[] = {"B", "KB", "MB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return std::to_string(bytes) + " B";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// Makes a folder immutable (not even root may add to it) while the object lives; only root
// may, on a file system that has the flag.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ImmutableFolder() {
    if (set_) change(false);
  }
  bool set() { return set_ = change(true); }

 private:
  bool change(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::filesystem::path folder_;
  bool set_ = false;
};

class FullStackGuiTest : public ::testing::Test {
 protected:
  // Starts the fake marketplace with these options besides its library.
  void serve(const std::vector<std::string>& options = {}) {
    fake_.emplace(env_.root(), options);
    ASSERT_FALSE(fake_->origin().empty()) << fake_->log();
  }

  void start_app() {
    ASSERT_TRUE(driver_.start_session(test_app_executable(), {"--service-origin", origin_of_app()}));
  }
  // The origin the app was started with; it stays the same after the fake has stopped.
  std::string origin_of_app() {
    if (fake_) app_origin_ = fake_->origin();
    return app_origin_;
  }
  // Ends the window's process through its own close control and waits for its exit steps.
  void close_app() { close_app(driver_); }
  void close_app(WebDriver& driver) {
    const auto exits = [&] {
      const auto lines = env_.trace();
      return std::count(lines.begin(), lines.end(), "exit:done");
    };
    const auto before = exits();
    // The window may be gone before the driver can answer the click.
    const auto close = driver.wait_for_xpath(test_id("window-close"), kStartTimeout);
    ASSERT_FALSE(close.empty());
    driver.click(close);
    ASSERT_TRUE(wait_until([&] { return exits() > before; }, kStartTimeout));
    driver.command("DELETE", "");
  }
  // A library refreshed from the fake through qbctl, with the credentials stored, before the
  // window opens.
  void refreshed_library(const std::filesystem::path& sync_dir) {
    std::filesystem::create_directories(sync_dir);
    ASSERT_TRUE(write_app_config(env_, app_config(sync_dir)));
    qbctl("store_credentials", {{"credentials", {{"email", kEmail}, {"password", kPassword}}}});
    EXPECT_TRUE(
        qbctl("execute_refresh",
              {{"syncDir", sync_dir.string()},
               {"request", {{"requestTimeoutMs", 5000}, {"producerFilter", nullptr}, {"maxItems", nullptr}}},
               {"onEvent", "run"}})
            .starts_with("ok "));
  }

  // Runs one command through qbctl against the fake; its answer line.
  std::string qbctl(const std::string& command, const Json& args) {
    Process run({qbctl_executable().string(), "--service-origin", fake_->origin(), command, args.dump()},
                env_.root());
    EXPECT_EQ(run.wait_exit(kRunTimeout), 0) << command << ": " << run.output();
    auto out = run.output();
    auto at = out.rfind("\nok ");
    return at == std::string::npos ? out : out.substr(at + 1);
  }

  std::string element(const std::string& xpath, std::chrono::milliseconds timeout = kStartTimeout) {
    return driver_.wait_for_xpath(xpath, timeout);
  }

  // Whether the element stays where it is from one frame to the next: a sheet or a column still
  // sliding in would take a click at a place it is leaving.
  bool at_rest(const std::string& xpath) {
    return driver_.execute_async(R"JS(
      const [xpath, done] = arguments;
      const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
        .singleNodeValue;
      if (!node) return done(false);
      const before = JSON.stringify(node.getBoundingClientRect());
      requestAnimationFrame(() => requestAnimationFrame(() =>
        done(node.isConnected && JSON.stringify(node.getBoundingClientRect()) === before)));
    )JS",
                                 {xpath}) == true;
  }

  // Clicks the element once it is at rest and takes the click (a row the page has just drawn
  // anew refuses it for a moment).
  void click(const std::string& xpath) {
    ASSERT_FALSE(element(xpath).empty()) << "no " << xpath;
    ASSERT_TRUE(wait_until(
        [&] {
          if (!at_rest(xpath)) return false;
          auto found = element(xpath, 0ms);
          return !found.empty() && driver_.click(found);
        },
        kStartTimeout))
        << "could not click " << xpath;
  }

  // The element's text as shown, white space collapsed; empty when there is none.
  std::string text(const std::string& xpath) { return text(driver_, xpath); }
  static std::string text(WebDriver& driver_, const std::string& xpath) {
    auto found = driver_.execute_async(R"JS(
      const [xpath, done] = arguments;
      const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
        .singleNodeValue;
      done(node ? node.innerText.replace(/\s+/g, " ").trim() : "");
    )JS",
                                       {xpath});
    return found.is_string() ? found.get<std::string>() : "";
  }

  // Whether the characters of the element's text, and `others`, are drawn in the element's font as
  // shapes of their own, each with ink: a character no installed font has is drawn as the same
  // empty box as any other such character.
  bool draws_each_character(const std::string& xpath, const std::string& others = "") {
    auto drawn = driver_.execute_async(R"JS(
      const [xpath, others, done] = arguments;
      const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
        .singleNodeValue;
      if (!node) return done("no element");
      const style = getComputedStyle(node);
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 96;
      const context = canvas.getContext("2d", { willReadFrequently: true });
      const draw = (character) => {
        context.clearRect(0, 0, 96, 96);
        context.font = `${style.fontWeight} 64px ${style.fontFamily}`;
        context.fillText(character, 8, 72);
        return context.getImageData(0, 0, 96, 96).data.join();
      };
      const characters = [...new Set([...(node.textContent + others)].filter((c) => c.trim()))];
      const shapes = characters.map(draw);
      const blank = (context.clearRect(0, 0, 96, 96), context.getImageData(0, 0, 96, 96).data.join());
      if (shapes.some((shape) => shape === blank)) return done("a character has no ink");
      if (new Set(shapes).size !== shapes.length) return done(`the same shape for several of ${characters.join(" ")}`);
      done(true);
    )JS",
                                       {xpath, others});
    EXPECT_EQ(drawn, true) << xpath;
    return drawn == true;
  }

  // The window as the screen shows it, once the page has settled.
  void screenshot(const std::string& name) { screenshot(driver_, name); }
  static void screenshot(WebDriver& driver_, const std::string& name) {
    std::filesystem::create_directories(page_shots_folder());
    // A sheet or card caught while it slides or fades in shows nothing worth looking at: the
    // entrances end first (endless ones, such as a spinner, are left running), and the capture
    // waits for two captures in a row to agree, so the frame with the last change is on screen.
    ASSERT_TRUE(driver_.execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      const entrances = document.getAnimations().filter(
        (animation) => animation.effect?.getComputedTiming().iterations !== Infinity);
      Promise.allSettled(entrances.map((animation) => animation.finished)).then(() =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
    )JS") == true);
    EXPECT_TRUE(save_png(capture_painted_screen(5s), page_shots_folder() / ("full-stack-" + name + ".png")));
  }

  // The whole screen, for what lies outside the page (the native dialogs).
  void screen_shot(const std::string& name) {
    EXPECT_TRUE(save_png(capture_screen(), page_shots_folder() / ("full-stack-" + name + ".png")));
  }

  GuiEnvironment env_{"1600x1000", SessionBus::inherited};
  std::optional<FakeMarketplace> fake_;
  std::string app_origin_;
  WebDriver driver_{env_.root()};
};

TEST_F(FullStackGuiTest, ANewUserSetsUpSignsInRefreshesAndSyncsTheWholeLibrary) {
  // The folder the user picks in the native dialog, made beforehand as a user would.
  // Downloads wait until the activity log has been seen open, so the sync is still running
  // whenever the test looks at it, however slow the machine.
  const auto release_downloads = env_.root() / "release-downloads";
  serve({"--fault", "/download/*=wait:" + release_downloads.string()});
  const auto sync_dir = env_.root() / "home" / "Documents" / "quillbox";
  std::filesystem::create_directories(sync_dir);
  start_app();

  ASSERT_FALSE(element(with_text("welcome to quillbox")).empty());
  ASSERT_TRUE(wait_until(main_window_viewable, kStartTimeout));
  // Once the splash has faded out and the setup screen in.
  ASSERT_TRUE(wait_until(
      [&] {
        return driver_.execute_async(R"JS(
          const done = arguments[arguments.length - 1];
          let node = [...document.querySelectorAll("h1")].find((h) => h.textContent === "welcome to quillbox");
          let opaque = !document.querySelector("[data-testid=splash]");
          for (; node && opaque; node = node.parentElement) opaque = getComputedStyle(node).opacity === "1";
          requestAnimationFrame(() => done(opaque));
        )JS") == true;
      },
      kStartTimeout));
  screenshot("setup");
  click(button("Get Started"));
  const std::string dialog = "Choose Sync Directory";
  ASSERT_TRUE(wait_until([&] { return window_viewable(dialog); }, kStartTimeout));
  screen_shot("folder-dialog");
  ASSERT_TRUE(press_keys(dialog, {"Control_L", "l"}));
  ASSERT_TRUE(type_text(dialog, sync_dir.string()));
  ASSERT_TRUE(press_keys(dialog, {"Return"}));

  ASSERT_FALSE(element(with_text("Help improve quillbox")).empty()) << "the folder was not taken";
  screenshot("setup-consent");
  // The setup's text lies on a surface of its own, not on the dark backdrop of every screen,
  // and reads against it.
  auto contrast = driver_.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const heading = [...document.querySelectorAll("h1")].find((h) => h.textContent === "Help improve quillbox");
    const rgb = (css) => css.match(/[\d.]+/g).map(Number);
    const luminance = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    let node = heading;
    while (node && node.dataset.testid !== "setup" && (rgb(getComputedStyle(node).backgroundColor)[3] ?? 1) === 0)
      node = node.parentElement;
    if (!node || node.dataset.testid === "setup") return done(0);
    const [a, b] = [luminance(rgb(getComputedStyle(heading).color)), luminance(rgb(getComputedStyle(node).backgroundColor))];
    done((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05));
  )JS");
  ASSERT_TRUE(contrast.is_number()) << contrast.dump();
  EXPECT_GE(contrast.get<double>(), 4.5);
  click(button("No thanks"));

  // The main window of an empty library; a refresh needs a sign-in first.
  ASSERT_FALSE(element(test_id("sidebar")).empty());
  screenshot("empty-library");
  click(button("refresh"));
  ASSERT_FALSE(element(with_text("Credentials required to continue.")).empty());
  // The sheet takes focus into its first field as it opens, so the address can be typed at once.
  EXPECT_TRUE(wait_until(
      [&] {
        return driver_.execute_async("arguments[0](document.activeElement && document.activeElement.id)") ==
               "login-email";
      },
      kStartTimeout));
  screenshot("sign-in-focused");
  ASSERT_TRUE(driver_.type(element("//input[@id='login-email']"), kEmail));
  // A wrong password is refused by the marketplace and said so in the sheet, which stays open.
  const auto password = element("//input[@id='login-password']");
  ASSERT_TRUE(driver_.type(password, "wrong"));
  click(button("sign in"));
  ASSERT_FALSE(element(test_id("login-error"), kRunTimeout).empty())
      << "the sheet shows: " << text("//*[@role='dialog']") << "\nthe fake saw: " << fake_->log();
  EXPECT_EQ(text(test_id("login-error")), "Login failed: invalid email or password");
  // The refusal stands on a muted red, in either colour scheme the window is in.
  auto ground = driver_.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const context = document.createElement("canvas").getContext("2d");
    context.fillStyle = getComputedStyle(document.querySelector("[data-testid=login-error]")).backgroundColor;
    context.fillRect(0, 0, 1, 1);
    done([...context.getImageData(0, 0, 1, 1).data.slice(0, 3)]);
  )JS");
  ASSERT_TRUE(ground.is_array() && ground.size() == 3) << ground.dump();
  EXPECT_GT(ground[0].get<int>(), ground[1].get<int>()) << ground.dump();
  EXPECT_GT(ground[0].get<int>(), ground[2].get<int>()) << ground.dump();
  screenshot("sign-in-refused");
  ASSERT_TRUE(driver_.command("POST", "/element/" + password + "/clear").is_null());
  ASSERT_TRUE(driver_.type(password, kPassword));
  screenshot("sign-in");
  click(button("sign in"));

  // The refresh resumes with the stored pair and fills the catalog.
  ASSERT_FALSE(element(test_id("missing-breakdown"), kRunTimeout).empty()) << fake_->log();
  EXPECT_TRUE(driver_.execute_async("arguments[0](document.querySelectorAll('[role=dialog]').length)") == 0);
  screenshot("refreshed");
  EXPECT_TRUE(layout_files(sync_dir).empty()) << "a refresh downloads nothing";

  // The cards of the refreshed library, marked to tell whether the sync's refetches keep them.
  EXPECT_EQ(driver_.execute_async(R"JS(
    const cards = document.querySelectorAll("[data-testid=producer-card]");
    cards.forEach((card) => { card.dataset.beforeSync = "yes"; });
    arguments[0](cards.length);
  )JS"),
            2);

  // The sync shows its progress in the sidebar and its events in the activity log as they come.
  click(button("sync"));
  ASSERT_FALSE(element(test_id("sidebar-active"), kRunTimeout).empty());
  screenshot("sync-running");
  click("//button[@title='View activity log']");
  ASSERT_FALSE(element(test_id("activity-log") + "//*[@data-testid='log-row']").empty());
  screenshot("activity-log");
  std::ofstream(release_downloads).put('x');
  ASSERT_FALSE(element(test_id("all-synced"), kRunTimeout).empty()) << fake_->log();
  // Every file of the folder came with this run; the log ends with its count.
  const auto downloaded = "Complete — " + std::to_string(layout_files(sync_dir).size()) + " downloaded";
  EXPECT_TRUE(
      wait_until([&] { return text(test_id("activity-log")).find(downloaded) != std::string::npos; }, 10s))
      << text(test_id("activity-log"));
  // Escape closes the log.
  driver_.command(
      "POST", "/actions",
      {{"actions", Json::array({{{"type", "key"},
                                 {"id", "keyboard"},
                                 {"actions", Json::array({{{"type", "keyDown"}, {"value", "\uE00C"}},
                                                          {{"type", "keyUp"}, {"value", "\uE00C"}}})}}})}});
  ASSERT_TRUE(wait_until([&] { return text(test_id("activity-log")).empty(); }, 5s));
  screenshot("synced");

  // The sidebar's totals are those of the folder on disk.
  auto files = layout_files(sync_dir);
  std::uintmax_t bytes = 0;
  for (const auto& file : files) bytes += std::filesystem::file_size(file);
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(
      std::none_of(files.begin(), files.end(), [](const auto& f) { return f.extension() == ".tmp"; }));
  const auto idle = text(test_id("sidebar-idle"));
  EXPECT_NE(idle.find("Packs " + std::to_string(kObjects) + " "), std::string::npos) << idle;
  EXPECT_NE(idle.find("Files " + std::to_string(files.size()) + " "), std::string::npos) << idle;
  EXPECT_NE(idle.find("Size " + size_text(bytes) + " "), std::string::npos)
      << idle << " (" << bytes << " bytes on disk)";
  EXPECT_NE(idle.find("✓"), std::string::npos) << idle;

  // The same cards, updated in place: none was rebuilt (and played its entry animation again)
  // on the refetches during the sync.
  EXPECT_EQ(driver_.execute_async("arguments[0](document.querySelectorAll('[data-testid=producer-card]:not(["
                                  "data-before-sync])').length)"),
            0);

  // The window shows the library: a card for each producer.
  const auto counts = text(test_id("sidebar-counts"));
  const auto producers =
      driver_.execute_async("arguments[0](document.querySelectorAll('[data-testid=producer-card]').length)");
  EXPECT_EQ(counts,
            std::to_string(producers.get<int>()) + " producers · " + std::to_string(kObjects) + " packs");
  EXPECT_GE(producers.get<int>(), 2);
}

TEST_F(FullStackGuiTest, AfterASyncAProducerOpensAndAnArchivedFileIsExtractedAndPreviewed) {
  // A library synced from the fake before the window opens.
  serve();
  const auto sync_dir = env_.root() / "Library";
  std::filesystem::create_directories(sync_dir);
  ASSERT_TRUE(write_app_config(env_, app_config(sync_dir)));
  qbctl("store_credentials", {{"credentials", {{"email", kEmail}, {"password", kPassword}}}});
  EXPECT_TRUE(
      qbctl("execute_refresh",
            {{"syncDir", sync_dir.string()},
             {"request", {{"requestTimeoutMs", 5000}, {"producerFilter", nullptr}, {"maxItems", nullptr}}},
             {"onEvent", "run"}})
          .starts_with("ok "));
  EXPECT_TRUE(qbctl("execute_sync", {{"syncDir", sync_dir.string()},
                                     {"request",
                                      {{"concurrency", 4},
                                       {"retries", 1},
                                       {"requestTimeoutMs", 5000},
                                       {"archiveJitterMs", 0},
                                       {"objectIds", nullptr}}},
                                     {"onEvent", "run"}})
                  .starts_with("ok "));
  start_app();

  // The dashboard shows a card for each producer.
  ASSERT_FALSE(element(test_id("producer-card")).empty());
  ASSERT_FALSE(element("//*[@data-splash-phase='content']").empty());
  EXPECT_EQ(
      driver_.execute_async("arguments[0](document.querySelectorAll('[data-testid=producer-card]').length)"),
      2);
  // A name in a script the page's own fonts lack is drawn by a font of the system, and its card's
  // monogram (no thumbnail of the fake loads) is the name's first character.
  const auto cjk_card = test_id("producer-card") + "[.//*[text() = '龍の工房']]";
  ASSERT_FALSE(element(cjk_card).empty());
  EXPECT_TRUE(draws_each_character(cjk_card + "//*[text() = '龍の工房']"));
  EXPECT_EQ(text(cjk_card + "//*[@data-testid='monogram']"), "龍");
  EXPECT_TRUE(draws_each_character(cjk_card + "//*[@data-testid='monogram']", "工"));
  screenshot("dashboard");

  // The producer with a single name opens in the side panel with its packs.
  click(test_id("producer-card") + "[.//*[text() = 'Élan Miniatures']]");
  ASSERT_FALSE(element(test_id("side-panel") + "//*[@data-testid='pack-row']").empty());
  // Once it has slid in: the screenshot shows the whole panel, not a frame of its way in.
  ASSERT_TRUE(wait_until([&] { return at_rest(test_id("side-panel")); }, kStartTimeout));
  EXPECT_EQ(driver_.execute_async(R"JS(
    const panel = document.querySelector("[data-testid=side-panel]").getBoundingClientRect();
    arguments[0](panel.width > 0 && Math.abs(panel.right - innerWidth) < 1);
  )JS"),
            true);
  screenshot("producer-panel");

  // A pack, its archive, and the text file inside: extracted into the cache and shown through
  // the asset scheme.
  click("(" + test_id("pack-row") + ")[1]");
  click(test_id("archive-file-row") + "[.//*[text() = 'readme.txt']]");
  auto preview = element(test_id("text-preview"), kRunTimeout);
  ASSERT_FALSE(preview.empty());
  EXPECT_TRUE(wait_until([&] { return text(test_id("text-preview")) == "Printed at 0.05 mm."; }, 10s))
      << text(test_id("text-preview"));
  screenshot("text-preview");
  bool cached = false;
  for (const auto& file : layout_files(sync_dir / ".qb" / "extracted"))
    cached |= file.filename() == "readme.txt";
  EXPECT_TRUE(cached) << "the entry was not extracted into the cache";
}

TEST_F(FullStackGuiTest, AMarketplaceThatStopsMidSyncIsExplainedInTheSidebarAlsoAfterARestart) {
  // Downloads wait on a file that never comes: the marketplace is stopped with them in flight.
  serve({"--fault", "/download/*=wait:" + (env_.root() / "never").string()});
  const auto sync_dir = env_.root() / "Library";
  refreshed_library(sync_dir);
  start_app();

  click(button("sync"));
  ASSERT_FALSE(element(test_id("sidebar-active"), kRunTimeout).empty());
  // Once the downloads have begun.
  ASSERT_TRUE(wait_until([&] { return text(test_id("sidebar-active")).find(" / ") != std::string::npos; },
                         kRunTimeout))
      << text(test_id("sidebar-active"));
  fake_.reset();

  // The run ends with every file failed, and the sidebar says why, in words (the reasons come
  // once the catalog has been read after the run).
  ASSERT_FALSE(element(test_id("run-outcome"), kRunTimeout).empty()) << text(test_id("sidebar"));
  ASSERT_TRUE(wait_until([&] { return text(test_id("run-outcome")).find(": ") != std::string::npos; }, 10s))
      << text(test_id("run-outcome"));
  const auto outcome = text(test_id("run-outcome"));
  EXPECT_TRUE(std::regex_search(outcome, std::regex("^[0-9]+ files? failed: [a-z].* ×[0-9]+"))) << outcome;
  EXPECT_EQ(outcome.find('{'), std::string::npos) << outcome;
  screenshot("sync-stopped");
  // The finished run's log stays readable.
  click(test_id("run-outcome"));
  ASSERT_FALSE(element(test_id("activity-log") + "//*[@data-testid='log-row']").empty());
  EXPECT_NE(text(test_id("activity-log")).find("Completed with"), std::string::npos)
      << text(test_id("activity-log"));
  screenshot("sync-stopped-log");

  // After a restart the same outcome comes from the sync report on disk.
  close_app();
  WebDriver again(env_.root());
  ASSERT_TRUE(again.start_session(test_app_executable(), {"--service-origin", origin_of_app()}));
  ASSERT_FALSE(again.wait_for_xpath(test_id("run-outcome"), kRunTimeout).empty());
  EXPECT_EQ(text(again, test_id("run-outcome")), outcome);
  // The outcome is in the page before the splash has given way to it.
  ASSERT_FALSE(again.wait_for_xpath("//*[@data-splash-phase='content']", kStartTimeout).empty());
  screenshot(again, "sync-stopped-restarted");

  // A refresh that then fails is the newer outcome: it replaces the sync's in the sidebar, and
  // it is the one that comes back after the next restart.
  ASSERT_TRUE(wait_until(
      [&] { return again.click(again.wait_for_xpath(button("refresh") + "[not(@disabled)]", 0ms)); },
      kStartTimeout));
  ASSERT_TRUE(wait_until([&] { return text(again, test_id("run-outcome")).starts_with("Refresh failed: "); },
                         kRunTimeout))
      << text(again, test_id("sidebar"));
  const auto refresh_outcome = text(again, test_id("run-outcome"));
  EXPECT_TRUE(refresh_outcome.starts_with("Refresh failed: could not reach the marketplace ("))
      << refresh_outcome;
  EXPECT_EQ(refresh_outcome.find('{'), std::string::npos) << refresh_outcome;
  screenshot(again, "refresh-failed");
  close_app(again);
  WebDriver third(env_.root());
  ASSERT_TRUE(third.start_session(test_app_executable(), {"--service-origin", origin_of_app()}));
  ASSERT_FALSE(third.wait_for_xpath(test_id("run-outcome"), kRunTimeout).empty());
  EXPECT_EQ(text(third, test_id("run-outcome")), refresh_outcome);
  ASSERT_FALSE(third.wait_for_xpath("//*[@data-splash-phase='content']", kStartTimeout).empty());
  screenshot(third, "refresh-failed-restarted");
}

// A session bus on which the Secret Service is announced but never comes up: each call to it
// waits for the bus's activation timeout, as on a desktop whose keyring cannot start.
class HangingSecretServiceBus {
 public:
  explicit HangingSecretServiceBus(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "services");
    std::ofstream(folder / "services" / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 3600\n";
    std::ofstream(folder / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << folder.string() << "</listen><servicedir>"
        << (folder / "services").string()
        // Replies must be let through too: without them every client waits out its first call.
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    daemon_.emplace(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (folder / "bus.conf").string(),
                                 "--nofork", "--print-address=1"},
        folder);
    wait_until(
        [&] {
          auto out = daemon_->output();
          auto at = out.find("unix:");
          if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
          address_ = out.substr(at, out.find('\n', at) - at);
          return true;
        },
        10s);
  }
  const std::string& address() const { return address_; }

 private:
  std::optional<Process> daemon_;
  std::string address_;
};

TEST_F(FullStackGuiTest, WithoutAWorkingKeyringTheSignInSaysSoAndTheRunStillProceeds) {
  serve();
  const auto sync_dir = env_.root() / "Library";
  std::filesystem::create_directories(sync_dir);
  ASSERT_TRUE(write_app_config(env_, app_config(sync_dir)));
  HangingSecretServiceBus bus(env_.root() / "bus");
  ASSERT_FALSE(bus.address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // The driver starts the application with its own environment: a new one, on this bus.
  WebDriver driver(env_.root());
  ASSERT_TRUE(driver.start_session(test_app_executable(), {"--service-origin", fake_->origin()}));
  auto find = [&](const std::string& xpath, std::chrono::milliseconds timeout = kStartTimeout) {
    return driver.wait_for_xpath(xpath, timeout);
  };
  // Once the first screen has come out from under the splash and the folder check has answered.
  ASSERT_FALSE(find("//*[@data-splash-phase='content']").empty());
  ASSERT_FALSE(find(button("refresh") + "[not(@disabled)]").empty());

  // The keyring's first call is answered long before the bus gives up on it (about 25 s).
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return driver.click(find(button("refresh"), 0ms)); }, kStartTimeout));
  ASSERT_FALSE(find(test_id("login-store-unavailable"), 20s).empty());
  const auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
  std::printf("sign-in sheet after %.2f s without a keyring (goal: the keyring's answer within 2 s)\n",
              waited);
  EXPECT_LT(waited, 10.0);
  auto sheet = driver.execute_async(
      "arguments[0](document.querySelector('[data-testid=login-store-unavailable]').innerText)");
  EXPECT_NE(sheet.get<std::string>().find("cannot be remembered"), std::string::npos) << sheet.dump();
  EXPECT_NE(sheet.get<std::string>().find("credential store unavailable:"), std::string::npos)
      << sheet.dump();
  EXPECT_EQ(driver.execute_async("arguments[0](document.querySelector('input[type=checkbox]').disabled)"),
            true);
  screenshot(driver, "no-keyring-sign-in");

  // Signed in for this run only, the refresh fills the library.
  ASSERT_TRUE(driver.type(find("//input[@id='login-email']"), kEmail));
  ASSERT_TRUE(driver.type(find("//input[@id='login-password']"), kPassword));
  ASSERT_TRUE(driver.click(find(button("sign in"))));
  ASSERT_FALSE(find(test_id("missing-breakdown"), kRunTimeout).empty()) << fake_->log();

  // Settings open at once, the page never having waited on the keyring.
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return driver.click(find(button("settings"), 0ms)); }, kStartTimeout));
  ASSERT_FALSE(find("//*[@role='dialog'][@aria-label='Settings']", 20s).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 10s);
}

// A folder the catalog cannot be written into (read-only for this user) is refused when chosen.
TEST_F(FullStackGuiTest, ASetupRefusesAReadOnlyFolderInWords) {
  serve();
  const auto sync_dir = env_.root() / "home" / "read-only";
  std::filesystem::create_directories(sync_dir);
  ::chmod(sync_dir.c_str(), 0555);
  // Root writes into any folder whatever its mode: the folder is made immutable instead.
  ImmutableFolder immutable(sync_dir);
  if (::geteuid() == 0 && !immutable.set()) GTEST_SKIP() << "no way to make a folder read-only for root here";
  start_app();

  click(button("Get Started"));
  const std::string dialog = "Choose Sync Directory";
  ASSERT_TRUE(wait_until([&] { return window_viewable(dialog); }, kStartTimeout));
  ASSERT_TRUE(press_keys(dialog, {"Control_L", "l"}));
  ASSERT_TRUE(type_text(dialog, sync_dir.string()));
  ASSERT_TRUE(press_keys(dialog, {"Return"}));

  ASSERT_FALSE(element(test_id("setup-folder-error")).empty());
  EXPECT_EQ(text(test_id("setup-folder-error")),
            sync_dir.string() +
                " cannot be written to, so the library's catalog cannot be kept there. Check permissions or "
                "choose another folder.");
  screenshot("setup-read-only-folder");
  EXPECT_FALSE(std::filesystem::exists(env_.root() / "config" / "quillbox" / "config.json"));
  EXPECT_FALSE(std::filesystem::exists(env_.root() / "home" / ".config" / "quillbox" / "config.json"));
}

TEST_F(FullStackGuiTest, AnArchiveOfAHundredThousandEntriesOpensWithOnlyTheRowsInView) {
  serve();
  const auto sync_dir = env_.root() / "Library";
  refreshed_library(sync_dir);
  EXPECT_TRUE(qbctl("execute_sync", {{"syncDir", sync_dir.string()},
                                     {"request",
                                      {{"concurrency", 4},
                                       {"retries", 1},
                                       {"requestTimeoutMs", 5000},
                                       {"archiveJitterMs", 0},
                                       {"objectIds", nullptr}}},
                                     {"onEvent", "run"}})
                  .starts_with("ok "));
  // The synced archives of one producer become archives of 100,000 entries, listed again when
  // the application starts.
  std::vector<zip::testing::FixtureEntry> entries;
  entries.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "Huge/part-%06d.stl", i);
    entries.push_back(zip::testing::file(name, "solid"));
  }
  const auto huge = zip::testing::zip_bytes(entries);
  int replaced = 0;
  for (const auto& file : layout_files(sync_dir / "Élan Miniatures")) {
    if (file.extension() != ".zip") continue;
    zip::testing::write_file(file, huge);
    ++replaced;
  }
  ASSERT_GT(replaced, 0);
  start_app();

  click(test_id("producer-card") + "[.//*[text() = 'Élan Miniatures']]");
  click("(" + test_id("pack-row") + ")[1]");
  const auto first = test_id("archive-file-row") + "[.//*[text() = 'part-000000.stl']]";
  ASSERT_FALSE(element(first, kRunTimeout).empty());
  // Only the rows near the view are in the document; the column scrolls the whole listing.
  auto rows = driver_.execute_async(
      "arguments[0](document.querySelectorAll('[data-testid=archive-file-row]').length)");
  ASSERT_TRUE(rows.is_number());
  EXPECT_GT(rows.get<int>(), 10);
  EXPECT_LT(rows.get<int>(), 120);
  ASSERT_TRUE(wait_until([&] { return at_rest(test_id("pack-detail-column")); }, kStartTimeout));
  screenshot("archive-100000-entries");
  driver_.execute_async(R"JS(
    const column = document.querySelector("[data-testid=pack-detail-column]");
    column.scrollTop = column.scrollHeight;
    requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)));
  )JS");
  EXPECT_FALSE(element(test_id("archive-file-row") + "[.//*[text() = 'part-099999.stl']]").empty());
  screenshot("archive-100000-entries-end");
}

}  // namespace
}  // namespace qb::gui_test
