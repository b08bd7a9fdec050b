/*
 * Checks that window states survive a save and a load, that a damaged entry costs only itself, and
 * that restored geometry is clamped and fitted to a screen. The file tests work in a temporary
 * directory; the parsing, clamping and fitting tests pass values straight to the functions.
 */
#include "shell/webview/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace qb::shell::webview {
namespace {

using qb::testing::TempDir;

TEST(WindowState, RoundTripsThroughTheFileWithoutVisibility) {
  TempDir dir;
  // "sub" does not exist yet, so saving has to create the directory.
  auto file = dir.path() / "sub" / ".window-state.json";
  WindowStates states;
  WindowGeometry main;
  main.width = 1300;
  main.height = 800;
  main.x = 40;
  // Negative coordinates are valid, unlike negative sizes, and must come back unchanged.
  main.y = -20;
  main.maximized = true;
  main.decorated = false;
  states["main"] = main;
  ASSERT_TRUE(save_window_states(file, states));

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file; the mask strips the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  auto loaded = load_window_states(file);
  ASSERT_TRUE(loaded) << loaded.error();
  const auto& g = loaded->at("main");
  EXPECT_EQ(g.width, 1300);
  EXPECT_EQ(g.y, -20);
  EXPECT_TRUE(g.maximized);
  EXPECT_FALSE(g.decorated);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("visible"), std::string::npos);
}

TEST(WindowState, NeverWritesThroughALinkAtTheTemporaryName) {
  TempDir dir;
  auto file = dir.path() / ".window-state.json";
  auto outside = dir.path() / "outside";
  std::ofstream(outside) << "untouched";
  // A save that followed this link would overwrite the file it points to. It has to fail instead
  // and leave no state file behind.
  std::filesystem::create_symlink(outside, file.string() + ".tmp");
  WindowStates states;
  states["main"] = WindowGeometry{1200, 700, {}, {}};
  EXPECT_FALSE(save_window_states(file, states));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(WindowState, AMissingFileIsAnEmptyState) {
  TempDir dir;
  auto loaded = load_window_states(dir.path() / "none.json");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->empty());
}

TEST(WindowState, SkipsDamagedEntriesAndKeepsTheRest) {
  // Each damaged entry fails in its own way: a zero size, a size given as text, a number beyond
  // the range of a 32-bit int, and a value that is no object.
  auto states = parse_window_states(R"({
    "main": {"width": 1200, "height": 700, "x": 10},
    "zero": {"width": 0, "height": 700},
    "text": {"width": "1200", "height": 700},
    "huge": {"width": 99999999999, "height": 700},
    "list": [1, 2]
  })");
  ASSERT_TRUE(states) << states.error();
  ASSERT_EQ(states->size(), 1u);
  // A position needs both coordinates; half of one is dropped.
  EXPECT_FALSE(states->at("main").x);
  // Damage at the top level fails the whole parse: a root that is no object, or text that is not
  // JSON.
  EXPECT_FALSE(parse_window_states("[]"));
  EXPECT_FALSE(parse_window_states("{"));
}

TEST(WindowState, ClampsRestoredSizesToTheMinimum) {
  WindowGeometry small;
  small.width = 300;
  small.height = 5000;
  auto g = clamp_geometry(small, 1024, 680);
  EXPECT_EQ(g.width, 1024);
  // Clamping knows nothing of the screen, so a height of 5000 stays; fit_into_work_area() is what
  // shrinks it.
  EXPECT_EQ(g.height, 5000);
}

TEST(WindowState, FitsWindowsIntoTheWorkArea) {
  const WorkArea area{0, 30, 1600, 970};  // a panel along the top
  struct Case {
    const char* what;
    WindowGeometry in;
    WindowGeometry out;
  };
  // The area spans x 0 to 1600 and y 30 to 1000. The window at 900,800 would end at 2100,1500, so
  // it moves back to 1600 - 1200 = 400 and 1000 - 700 = 300.
  const Case cases[] = {
      {"fits already", {1200, 700, 100, 100}, {1200, 700, 100, 100}},
      {"too wide, no position", {1610, 900, {}, {}}, {1600, 900, {}, {}}},
      {"too tall", {1200, 2000, {}, {}}, {1200, 970, {}, {}}},
      {"hangs off the right and the bottom", {1200, 700, 900, 800}, {1200, 700, 400, 300}},
      {"under the panel", {1200, 700, 10, 0}, {1200, 700, 10, 30}},
      {"left of the screen", {1200, 700, -500, 100}, {1200, 700, 0, 100}},
      {"larger than the screen with a position", {2000, 1200, 50, 50}, {1600, 970, 0, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = fit_into_work_area(c.in, area);
    EXPECT_EQ(g.width, c.out.width);
    EXPECT_EQ(g.height, c.out.height);
    // Compares optionals, so a window without a position must not gain one.
    EXPECT_EQ(g.x, c.out.x);
    EXPECT_EQ(g.y, c.out.y);
  }
  // No monitor known: nothing changes.
  EXPECT_EQ(fit_into_work_area({1610, 900, {}, {}}, WorkArea{}).width, 1610);
}

}  // namespace
}  // namespace qb::shell::webview
