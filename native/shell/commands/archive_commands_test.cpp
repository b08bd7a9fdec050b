// The extraction-cache commands as the page calls them: through the dispatcher, against a
// private HOME whose configuration names the sync folder.

#include "shell/commands/archive_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "archives/file_drag.hpp"
#include "archives/file_opener.hpp"
#include "settings/scoped_test_home.hpp"
#include "shell/commands/settings_commands.hpp"
#include "shell/dispatcher.hpp"
#include "shell/exit_cache_cleanup.hpp"
#include "shell/testing/test_app_state.hpp"
#include "testing/command_calls.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::shell {
namespace {

using zip::testing::file;
using zip::testing::read_file;
using zip::testing::write_file;
using zip::testing::zip_bytes;

// Stands in for the window's thread. Posted work runs on a new detached thread, so it may still be
// running after `post` returns; `run_and_wait` runs the work inline on the caller and reports
// success.
class ThreadMainThread : public MainThread {
 public:
  void post(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
  Status run_and_wait(std::function<void()> work) override {
    work();
    return {};
  }
};

// Records each dragged path and reports a drop at once, which is what lets `extract_and_drag`
// answer true without a window or a user.
class DroppingDrag : public archives::FileDragSource {
 public:
  void start(const std::string& path, Finished finished) override {
    std::lock_guard lock(mutex);
    started.push_back(path);
    // Called with the mutex held, so the callback must not start another drag on this object:
    // `std::mutex` is not recursive.
    finished(true);
  }
  std::mutex mutex;
  std::vector<std::string> started;
};

class ArchiveCommandsTest : public ::testing::Test {
 protected:
  // The doubles replace the state's members before any command is called. The fixture keeps its
  // own pointers to the drag and the opener, so tests can inspect what they recorded.
  ArchiveCommandsTest() {
    state_->main_thread = std::make_shared<ThreadMainThread>();
    state_->file_drag = drag_;
    state_->file_opener = opener_;
    use_system_settings(*state_);
    std::filesystem::create_directories(sync_);
    configure(false);
    write_file(archive_, zip_bytes({file("STL/model.stl", "solid model").deflated()}));
  }

  // Only the exit clean-up flag varies. A test may call this again midway to change the
  // configuration under a running state.
  void configure(bool clear_on_exit) {
    home_.write_config(R"({"version":1,"credentials":null,"syncDir":)" + quote(sync_.string()) +
                       R"(,"concurrency":6,"retries":3,"requestTimeoutMs":25000,"archiveJitterMs":0,)"
                       R"("telemetryConsent":null,"clearCacheOnExit":)" +
                       (clear_on_exit ? "true" : "false") + "}");
  }

  // Gives the outcome and its JSON in one string, so text results keep their quotes: `ok:11` for a
  // number, `err:"archive_not_found"` for a failure.
  std::string call(const std::string& command, const Json& args) {
    return qb::testing::answer_text(qb::testing::call_and_wait(dispatcher_, command, args));
  }

  // The last three fields name the cache folder, here `Prod/Obj/a.zip`, while `archivePath` says
  // where the archive lies on disk, here under `Prod/Pack`.
  Json request(const std::string& entry, const std::filesystem::path& archive) const {
    return {{"archivePath", archive.string()},
            {"entryPath", entry},
            {"producer", "Prod"},
            {"objectName", "Obj"},
            {"archiveFilename", "a.zip"}};
  }
  Json args(const std::string& entry) const {
    return {{"syncDir", sync_.string()}, {"request", request(entry, archive_)}};
  }

  // Comes first because the paths below are initialized from its root, in declaration order.
  // Destruction runs in reverse, so the home outlasts the runtime and the state.
  settings::testing::ScopedTestHome home_;
  std::filesystem::path sync_ = home_.root() / "Library";
  std::filesystem::path archive_ = sync_ / "Prod" / "Pack" / "a.zip";
  std::filesystem::path cached_ =
      sync_ / ".qb" / "extracted" / "Prod" / "Obj" / "a.zip" / "STL" / "model.stl";
  std::shared_ptr<DroppingDrag> drag_ = std::make_shared<DroppingDrag>();
  std::shared_ptr<testing::RecordingOpener> opener_ = std::make_shared<testing::RecordingOpener>();
  // Declared before the state: ending the runtime, after it, waits for every task.
  Runtime runtime_{4};
  std::shared_ptr<AppState> state_ = testing::make_test_app_state(runtime_);
  Dispatcher dispatcher_{state_};
};

TEST_F(ArchiveCommandsTest, ExtractsMeasuresAndClearsTheCache) {
  EXPECT_EQ(call("get_extraction_cache_size", {{"syncDir", sync_.string()}}), "ok:0");
  EXPECT_EQ(call("extract_from_archive", args("STL/model.stl")), "ok:" + quote(cached_.string()));
  EXPECT_EQ(read_file(cached_), "solid model");
  // The 11 bytes are the length of "solid model", the extracted content, not the deflated size
  // inside the archive.
  EXPECT_EQ(call("get_extraction_cache_size", {{"syncDir", sync_.string()}}), "ok:11");
  EXPECT_EQ(call("extract_from_archive", args("../x")),
            R"(err:"path traversal in zip entry rejected: ../x")");
  EXPECT_EQ(call("clear_extraction_cache", {{"syncDir", sync_.string()}}), "ok:null");
  EXPECT_FALSE(std::filesystem::exists(sync_ / ".qb" / "extracted"));
  // Clearing a cache that is already gone succeeds.
  EXPECT_EQ(call("clear_extraction_cache", {{"syncDir", sync_.string()}}), "ok:null");
}

TEST_F(ArchiveCommandsTest, AnotherFolderIsRefusedByEveryCacheCommand) {
  const auto other = home_.root() / "Other";
  std::filesystem::create_directories(other);
  // The archive is the real one inside the configured folder, so the refusal rests on `syncDir`
  // alone. The commands that only measure or clear do not read the extra `request` key.
  const Json other_args = {{"syncDir", other.string()}, {"request", request("STL/model.stl", archive_)}};
  for (const char* command :
       {"extract_from_archive", "extract_and_drag", "get_extraction_cache_size", "clear_extraction_cache"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, other_args), R"(err:"unauthorized_sync_dir")");
  }
  // The refusal comes before anything is written: not even the cache's parent folder appears.
  EXPECT_FALSE(std::filesystem::exists(sync_ / ".qb"));
}

TEST_F(ArchiveCommandsTest, ADragExtractsTheEntryAndDragsItsCanonicalPath) {
  // The leading `./` is dropped on extraction, so the entry lands on the same cached path as
  // `STL/model.stl`.
  EXPECT_EQ(call("extract_and_drag", args("./STL/model.stl")), "ok:true");
  EXPECT_EQ(drag_->started, std::vector<std::string>{std::filesystem::canonical(cached_).string()});
  EXPECT_EQ(read_file(cached_), "solid model") << "the dragged file stays in the cache";

  EXPECT_EQ(
      call("extract_and_drag", {{"syncDir", sync_.string()}, {"request", request("m", sync_ / "gone.zip")}}),
      R"(err:"archive_not_found")");
  EXPECT_EQ(drag_->started.size(), 1u) << "no drag starts after a failure";
}

TEST_F(ArchiveCommandsTest, OpensOnlyFilesInsideTheConfiguredFolder) {
  const auto outside = home_.root() / "outside.txt";
  write_file(outside, "x");
  // The file exists, so it is refused for where it lies and not for being absent.
  EXPECT_EQ(call("open_file", {{"path", outside.string()}}), R"(err:"unauthorized_path")");
  EXPECT_EQ(call("extract_from_archive", args("STL/model.stl")), "ok:" + quote(cached_.string()));
  EXPECT_EQ(call("open_file", {{"path", cached_.string()}}), "ok:null");
  EXPECT_EQ(opener_->opened, std::vector<std::string>{std::filesystem::canonical(cached_).string()});

  // The configuration is consulted anew on each call: the path that opened a moment ago is refused
  // once the file no longer parses.
  home_.write_config("not json");
  EXPECT_EQ(call("open_file", {{"path", cached_.string()}}), R"(err:"unauthorized_path")");
}

TEST_F(ArchiveCommandsTest, TheExitCleanUpFollowsTheConfiguration) {
  ASSERT_EQ(call("extract_from_archive", args("STL/model.stl")), "ok:" + quote(cached_.string()));
  // Takes no arguments, so rewriting the configuration is all that separates this call from the
  // one below that removes the cache.
  cleanup_extraction_cache_on_exit();
  EXPECT_TRUE(std::filesystem::exists(cached_)) << "clearCacheOnExit false keeps the cache";
  configure(true);
  cleanup_extraction_cache_on_exit();
  EXPECT_FALSE(std::filesystem::exists(sync_ / ".qb" / "extracted"));
  // The archive sits in the same sync folder, which shows that the clean-up reaches only the
  // extracted files.
  EXPECT_TRUE(std::filesystem::exists(archive_));
}

}  // namespace
}  // namespace qb::shell
