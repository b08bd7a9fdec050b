// The window's own controls in the page's title strip, clicked as a user's mouse does in the real
// application under a real window manager: the window's state changes with each, and close and
// Ctrl+Q end the process.

#include <gtest/gtest.h>

#include "shell/webview/testing/gui_harness.hpp"
#include "shell/webview/testing/gui_keyboard.hpp"
#include "shell/webview/testing/gui_window_manager.hpp"

namespace qb::gui_test {
namespace {

constexpr char kMaximisedVert[] = "_NET_WM_STATE_MAXIMIZED_VERT";
constexpr char kMaximisedHorz[] = "_NET_WM_STATE_MAXIMIZED_HORZ";
constexpr char kHidden[] = "_NET_WM_STATE_HIDDEN";

class WindowControlsGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_until([&] { return wm_.running(); }, kStartTimeout)) << wm_.log();
    const auto sync_dir = env_.root() / "Library";
    std::filesystem::create_directories(sync_dir);
    ASSERT_TRUE(write_app_config(env_, app_config(sync_dir)));
  }

  bool maximised() {
    auto window = managed_window("quillbox");
    return window && window->has(kMaximisedVert) && window->has(kMaximisedHorz);
  }
  bool hidden() {
    auto window = managed_window("quillbox");
    return window && window->has(kHidden);
  }

  // Where the element's centre lies on the screen now.
  std::optional<std::pair<int, int>> screen_point(const std::string& css) {
    auto window = managed_window("quillbox");
    auto centre = driver_.execute_async(R"JS(
      const [css, done] = arguments;
      const node = document.querySelector(css);
      if (!node) return done(null);
      const r = node.getBoundingClientRect();
      done([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]);
    )JS",
                                        {css});
    if (!window || !centre.is_array()) return std::nullopt;
    return std::pair{window->rect.x + centre[0].get<int>(), window->rect.y + centre[1].get<int>()};
  }

  // Whether the page has been laid out again for the window's present size: right after the
  // manager maximises or restores the window, the page still reports its controls where the old
  // size put them, and a click there misses. The page is narrower than the window by the shell's
  // own margins, the same at every size, taken from the first look.
  bool page_fits_window() {
    auto window = managed_window("quillbox");
    auto size = driver_.execute_async("arguments[0]([innerWidth, innerHeight])");
    if (!window || !size.is_array()) return false;
    const std::pair margins{window->rect.width - size[0].get<int>(),
                            window->rect.height - size[1].get<int>()};
    if (!margins_) margins_ = margins;
    return margins == *margins_;
  }

  void click(const std::string& css, int count = 1) {
    ASSERT_FALSE(driver_.wait_for_element(css).contains("error")) << css;
    ASSERT_TRUE(wait_until([&] { return page_fits_window(); }, kStartTimeout)) << css;
    auto point = screen_point(css);
    ASSERT_TRUE(point) << css;
    ASSERT_TRUE(click_screen(point->first, point->second, count));
  }

  std::string page_attribute(const std::string& css, const std::string& name) {
    auto value = driver_.execute_async(
        "const [css, name, done] = arguments;"
        "done(document.querySelector(css)?.getAttribute(name) ?? '')",
        {css, name});
    return value.is_string() ? value.get<std::string>() : "";
  }

  // The whole screen, where the window's place and size show. A hidden window draws nothing, and
  // nothing of it is waited for then.
  enum class Page { shown, hidden };
  void screenshots(const std::string& name, Page page = Page::shown) {
    std::filesystem::create_directories(page_shots_folder());
    const auto shown = page == Page::shown ? capture_painted_screen(5s) : capture_screen();
    EXPECT_TRUE(save_png(shown, page_shots_folder() / ("window-" + name + ".png")));
  }

  std::optional<std::pair<int, int>> margins_;
  GuiEnvironment env_{"1920x1080"};
  WindowManager wm_{env_};
  WebDriver driver_{env_.root()};
};

TEST_F(WindowControlsGuiTest, MaximiseRestoreDoubleClickMinimiseAndCloseChangeTheWindow) {
  ASSERT_TRUE(driver_.start_session(test_app_executable()));
  ASSERT_FALSE(driver_.wait_for_element("[data-testid=sidebar]").contains("error"));
  ASSERT_TRUE(wait_until([&] { return managed_window("quillbox").has_value(); }, kStartTimeout));
  ASSERT_FALSE(maximised());
  const auto before = managed_window("quillbox")->rect;
  screenshots("controls");

  // The maximise button fills the screen, and the page then offers to restore.
  click("[data-testid=window-maximise]");
  ASSERT_TRUE(wait_until([&] { return maximised(); }, kStartTimeout));
  EXPECT_GT(managed_window("quillbox")->rect.width, before.width);
  EXPECT_TRUE(wait_until(
      [&] { return page_attribute("[data-testid=window-maximise]", "title") == "Restore"; }, kStartTimeout));
  screenshots("maximised");
  click("[data-testid=window-maximise]");
  ASSERT_TRUE(wait_until([&] { return !maximised(); }, kStartTimeout));
  EXPECT_TRUE(wait_until(
      [&] { return page_attribute("[data-testid=window-maximise]", "title") == "Maximise"; }, kStartTimeout));

  // Minimise hides the window; presenting it again shows it.
  click("[data-testid=window-minimise]");
  ASSERT_TRUE(wait_until([&] { return hidden(); }, kStartTimeout));
  screenshots("minimised", Page::hidden);
  driver_.execute_async(
      "const done = arguments[0]; window.__quillbox.invoke('plugin:window|set_focus', {}).then(done, done)");
  ASSERT_TRUE(wait_until([&] { return !hidden(); }, kStartTimeout));

  // A double click on an empty place of the title strip maximises, and a second one restores.
  // Real X clicks, as a user's mouse gives them: had the first press asked the manager for a move,
  // the manager would hold the pointer and take the second press itself.
  auto double_click_strip = [&] {
    ASSERT_TRUE(wait_until([&] { return page_fits_window(); }, kStartTimeout));
    auto window = managed_window("quillbox");
    auto width = driver_.execute_async("arguments[0](innerWidth)");
    ASSERT_TRUE(window && width.is_number_integer());
    ASSERT_TRUE(click_screen(window->rect.x + width.get<int>() / 2, window->rect.y + 12, 2));
  };
  double_click_strip();
  ASSERT_TRUE(wait_until([&] { return maximised(); }, kStartTimeout));
  EXPECT_TRUE(wait_until(
      [&] { return page_attribute("[data-testid=window-maximise]", "title") == "Restore"; }, kStartTimeout));
  double_click_strip();
  ASSERT_TRUE(wait_until([&] { return !maximised(); }, kStartTimeout));
  EXPECT_EQ(managed_window("quillbox")->rect.width, before.width);

  // Close ends the application through its usual exit steps.
  const auto close = driver_.wait_for_xpath("//*[@data-testid='window-close']");
  ASSERT_FALSE(close.empty());
  // The window may be gone before the driver can answer the click.
  driver_.click(close);
  EXPECT_TRUE(wait_until([&] { return env_.traced("exit:done"); }, kStartTimeout));
  EXPECT_TRUE(wait_until([&] { return !managed_window("quillbox").has_value(); }, kStartTimeout));
}

// Without a window manager, so that the keys reach the window as the test sends them.
TEST(WindowKeysGuiTest, CtrlQQuits) {
  GuiEnvironment env;
  Process app({test_app_executable().string()}, env.root());
  ASSERT_TRUE(wait_until([&] { return env.traced("page-loaded"); }, kStartTimeout)) << app.output();
  ASSERT_TRUE(wait_until(main_window_viewable, kStartTimeout)) << app.output();
  // Keys pressed before the page has registered its shortcut do nothing: pressed until it ends.
  std::optional<int> code;
  ASSERT_TRUE(wait_until(
      [&] {
        press_keys("quillbox", {"Control_L", "q"});
        code = app.wait_exit(1s);
        return code.has_value();
      },
      kStartTimeout))
      << app.output();
  EXPECT_EQ(*code, 0) << app.output();
  EXPECT_TRUE(env.traced("exit:done"));
}

}  // namespace
}  // namespace qb::gui_test
