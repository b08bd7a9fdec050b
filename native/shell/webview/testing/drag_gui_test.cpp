// Dragging an archive entry out of the real application's window onto another program's X11
// window, or cancelling the drag: the command answers what happened to the drag.

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/webview/testing/gui_harness.hpp"
#include "shell/webview/testing/xdnd_drop_target.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::gui_test {
namespace {

class DragOutGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sync_ = env_.root() / "Library";
    archive_ = sync_ / "Prod" / "Pack" / "goblins.zip";
    zip::testing::write_file(archive_,
                             zip::testing::zip_bytes({zip::testing::file("STL/goblin.stl", "solid")}));
    // The config names the sync folder, so it is written before the application starts.
    const auto written = write_app_config(env_, app_config(sync_));
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(driver_.start_session(app_executable()));
    ASSERT_TRUE(wait_until(main_window_viewable, kStartTimeout));
  }

  // Starts the drag from the page without waiting for its answer.
  void start_drag(const std::string& entry) {
    Json request = {{"archivePath", archive_.string()},
                    {"entryPath", entry},
                    {"producer", "Prod"},
                    {"objectName", "Goblins"},
                    {"archiveFilename", "goblins.zip"}};
    // The script calls done at once and leaves the promise pending, so the driver is free while
    // the drag runs. The outcome lands in window.__dragAnswer, cleared first so that an earlier
    // answer is not taken for this one.
    auto started = driver_.execute_async(R"JS(
      const [syncDir, request, done] = arguments;
      window.__dragAnswer = null;
      window.__quillbox.invoke("extract_and_drag", { syncDir, request }).then(
        (v) => { window.__dragAnswer = "ok " + JSON.stringify(v); },
        (e) => { window.__dragAnswer = "error " + JSON.stringify(e); });
      done(true);
    )JS",
                                         {sync_.string(), request});
    ASSERT_EQ(started, true) << started.dump();
  }

  // Starts dragging `entry` and waits until the drag is over `target`.
  void drag_over(XdndDropTarget& target, const std::string& entry) {
    ASSERT_TRUE(target.ready());
    start_drag(entry);
    ASSERT_TRUE(target.wait_for_drag(20s))
        << "no drag reached the target; the command answered "
        << driver_.execute_async("arguments[0](window.__dragAnswer);").dump() << "; the target saw "
        << target.seen_events();
  }

  // Polls until the promise has settled: a result of true reads "ok true", and a rejection keeps
  // its JSON quotes, as in error "archive_not_found". On a timeout the last non-string value is
  // returned, which fails the caller's comparison.
  Json answer() {
    Json value;
    wait_until(
        [&] {
          value = driver_.execute_async("arguments[0](window.__dragAnswer);");
          return value.is_string();
        },
        kStartTimeout);
    return value;
  }

  // The folders below "extracted" follow the request's producer, objectName, archiveFilename and
  // entryPath, hence "Goblins" here although the archive lies in "Pack".
  std::filesystem::path cached() const {
    return sync_ / ".qb" / "extracted" / "Prod" / "Goblins" / "goblins.zip" / "STL" / "goblin.stl";
  }

  // Declared before driver_, whose initializer reads env_.root(); the driver is also destroyed
  // first.
  GuiEnvironment env_;
  WebDriver driver_{env_.root()};
  std::filesystem::path sync_, archive_;
};

TEST_F(DragOutGuiTest, ADropOnAnotherWindowAnswersTrueAndHandsOverTheCachedFile) {
  XdndDropTarget target(20, 20, 240, 240);
  // A fatal assertion inside drag_over only leaves drag_over; this wrapper ends the test too.
  ASSERT_NO_FATAL_FAILURE(drag_over(target, "STL/goblin.stl"));
  auto uris = target.drop(20s);
  ASSERT_TRUE(uris);
  // canonical throws if the file does not exist, so this also needs the entry to be extracted by
  // now. Each line of a URI list ends in CRLF.
  EXPECT_EQ(*uris, "file://" + std::filesystem::canonical(cached()).string() + "\r\n");
  EXPECT_EQ(answer(), "ok true");
  EXPECT_EQ(zip::testing::read_file(cached()), "solid") << "the dragged file stays in the cache";
}

TEST_F(DragOutGuiTest, ADragCancelledWithEscapeAnswersFalse) {
  XdndDropTarget target(20, 20, 240, 240);
  ASSERT_NO_FATAL_FAILURE(drag_over(target, "STL/goblin.stl"));
  target.cancel_with_escape();
  EXPECT_EQ(answer(), "ok false");
}

TEST_F(DragOutGuiTest, AMissingArchiveStartsNoDrag) {
  std::filesystem::remove(archive_);
  // Not drag_over, which would wait for a drag that never reaches a target.
  start_drag("STL/goblin.stl");
  EXPECT_EQ(answer(), R"(error "archive_not_found")");
}

}  // namespace
}  // namespace qb::gui_test
