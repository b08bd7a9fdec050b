/*
 * Drives the updater's four commands (check, download, install, dismiss) against a fake component
 * and checks the statuses announced, the status kept and the installer files left on disk. The
 * fixture gives its state a source that returns the fake, `enter` puts the state machine straight
 * into a starting status, and the command under test then reports through a recording emitter.
 * Hooks on the fake run in the middle of a download, so a test can dismiss, or start another
 * download, at that moment. Leftover installers are found by looking into the temporary folders,
 * since a dropped one must vanish from disk.
 */
#include "shell/updater/updater_state.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/contract.hpp"
#include "shell/updater/minisign_test_keys.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell::updater {
namespace {

// A downloaded installer in `folder` holding `text`.
TemporaryFile stand_in_installer(const std::filesystem::path& folder, std::string_view text) {
  // The callback builds the path from the tag that `create` passes in, so the file name is not
  // fixed here and a reader has to ask `name()` for it.
  auto file = TemporaryFile::create(AT_FDCWD, 8, [&](std::string_view tag) {
    return (folder / ("installer-" + std::string(tag))).string();
  });
  EXPECT_TRUE(file) << file.error();
  EXPECT_TRUE(file->write_all(text));
  return std::move(*file);
}

std::string stand_in_installer_text(const TemporaryFile& installer) {
  return testing::read_file(installer.name());
}

// Locked because, in the overtaking test, two download threads and the test's own thread share one
// recorder.
class RecordingEmitter : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(event, "updater-status-changed");
    payloads_.push_back(std::move(payload));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so the next `take` returns just what was emitted since this one; the
    // loops over cases rely on that.
    return std::exchange(payloads_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> payloads_;
};

// A stand-in for the release updater whose answers each test sets.
class StandIn : public UpdaterComponent {
 public:
  std::function<Result<std::optional<UpdateHandle>>()> on_check = [] {
    return std::optional<UpdateHandle>(UpdateHandle{"0.2.0", "Fixes", "https://x/u", "sig"});
  };
  std::vector<std::size_t> chunks = {10, 10};
  std::optional<std::uint64_t> content_length = 20;
  std::function<void()> during_download;
  // Called with the version being downloaded; the bytes then spell that version.
  std::function<void(const std::string&)> while_downloading;
  Status download_result = {};
  bool refuse_download = false;  // a failing `download_result` is a refusal of the verified image
  Status install_result = {};
  // Failing by default lets a successful install end in a status the test can compare: the error
  // that says the update is in place.
  Status restart_result = fail("restart refused by the stand-in");
  int installs = 0;
  qb::testing::TempDir folder{"stand-in"};

  Result<std::optional<UpdateHandle>> check() override { return on_check(); }
  Expected<TemporaryFile, DownloadFailure> download(const UpdateHandle& handle,
                                                    const ChunkProgress& on_chunk) override {
    // All chunks are reported before the hooks run, so a hook sees the download at its last
    // progress value: 100.0 with the default 10 + 10 of 20 bytes.
    for (auto chunk : chunks) on_chunk(chunk, content_length);
    if (during_download) during_download();
    // Checked after `during_download`, so a dismissal made in that hook comes before the failure.
    // `refuse_download` travels with the error and turns the announced prefix from "download
    // failed: " into "install refused: ".
    if (!download_result) return std::unexpected(DownloadFailure(download_result.error(), refuse_download));
    if (while_downloading) {
      while_downloading(handle.version);
      return stand_in_installer(folder.path(), handle.version);
    }
    return stand_in_installer(folder.path(), "\x01\x01\x01\x01");
  }
  // The installer arrives by value and is not kept, so its file goes once the call is over,
  // whether the result is success or failure.
  Status install(const UpdateHandle&, TemporaryFile) override {
    ++installs;
    return install_result;
  }
  Status restart() override { return restart_result; }
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads `component_` when called instead of capturing the pointer, so a test can swap in a new
    // fake without setting the source again.
    state_.set_source([this]() -> Result<std::shared_ptr<UpdaterComponent>> { return component_; });
  }
  std::string status() { return write_result(state_.status()); }
  // Puts the state machine into `name` the way the commands leave it.
  void enter(const std::string& name) {
    // Changes nothing, so the caller must have reset the state to idle beforehand.
    if (name == "idle") return;
    if (name == "checking") return state_.set_status(UpdaterChecking{}, nullptr);
    if (name == "error") return state_.set_status(UpdaterError{"check failed: x"}, nullptr);
    // This handle has no notes while the one from a check says "Fixes", which tells an entered
    // status from a freshly checked one.
    state_.set_pending(PendingUpdate{component_, UpdateHandle{"0.2.0", std::nullopt, "u", "s"}});
    if (name == "update_available") return state_.set_status(UpdateAvailable{"0.2.0", std::nullopt}, nullptr);
    if (name == "downloading") {
      state_.take_pending();  // the download in flight holds the handle
      return state_.set_status(UpdaterDownloading{"0.2.0", 50.0}, nullptr);
    }
    // Goes into `installers_`, not the fake's own `folder`, so leftovers of an entered state and
    // of a real download are checked apart.
    state_.set_downloaded(stand_in_installer(installers_.path(), "four"));
    state_.set_status(UpdateReadyToInstall{"0.2.0"}, nullptr);
  }

  qb::testing::TempDir installers_{"installers"};
  std::shared_ptr<StandIn> component_ = std::make_shared<StandIn>();
  UpdaterState state_;
  RecordingEmitter events_;
};

constexpr const char* kAvailable = R"({"status":"update_available","version":"0.2.0","notes":"Fixes"})";
constexpr const char* kChecking = R"({"status":"checking"})";
constexpr const char* kIdle = R"({"status":"idle"})";

// Runs the full grid of six states and four commands. A command that does not apply must emit
// nothing and leave the status exactly as entered.
TEST_F(Updater, EveryCommandInEveryState) {
  const std::map<std::string, std::string> as_entered = {
      {"idle", kIdle},
      {"checking", kChecking},
      {"update_available", R"({"status":"update_available","version":"0.2.0","notes":null})"},
      {"downloading", R"({"status":"downloading","version":"0.2.0","progress":50.0})"},
      {"ready_to_install", R"({"status":"ready_to_install","version":"0.2.0"})"},
      {"error", R"({"status":"error","message":"check failed: x"})"},
  };
  struct Command {
    const char* name;
    void (*run)(UpdaterState&, EventEmitter*);
  };
  const Command commands[] = {{"check", check_update},
                              {"download", download_update},
                              {"install", install_and_restart},
                              {"dismiss", dismiss_update}};
  for (const auto& [state_name, entered] : as_entered) {
    for (const auto& command : commands) {
      SCOPED_TRACE(state_name + " + " + command.name);
      // A new fake starts with `installs` at 0, so the count belongs to this combination alone.
      component_ = std::make_shared<StandIn>();
      // The previous combination may have left a handle or an installer behind; a check that finds
      // an update, for one, leaves a handle. The null emitter below keeps the reset out of the
      // recorded events.
      state_.set_pending(std::nullopt);
      state_.set_downloaded(std::nullopt);
      state_.set_status(UpdaterIdle{}, nullptr);
      enter(state_name);
      command.run(state_, &events_);
      // Staying empty means the command is expected to be ignored.
      std::vector<std::string> expected;
      const std::string c = command.name;
      if (c == "dismiss") {
        expected = {kIdle};
      } else if (c == "check") {
        // A check never interrupts a download.
        if (state_name != "downloading") expected = {kChecking, kAvailable};
      } else if (c == "download" && state_name == "update_available") {
        // The first 0.0 is announced before any chunk; then 10 of 20 bytes gives 50.0 and 20 of 20
        // gives 100.0.
        expected = {R"({"status":"downloading","version":"0.2.0","progress":0.0})",
                    R"({"status":"downloading","version":"0.2.0","progress":50.0})",
                    R"({"status":"downloading","version":"0.2.0","progress":100.0})",
                    R"({"status":"ready_to_install","version":"0.2.0"})"};
      } else if (c == "install" && state_name == "ready_to_install") {
        EXPECT_EQ(component_->installs, 1);
        // Installed, only the restart failed: the message says the update is in place.
        expected = {
            R"x({"status":"error","message":"update installed, restart the application to use it (restart failed: restart refused by the stand-in)"})x"};
      }
      EXPECT_EQ(events_.take(), expected);
      EXPECT_EQ(status(), expected.empty() ? entered : expected.back());
      if (c == "install" && state_name != "ready_to_install") {
        EXPECT_EQ(component_->installs, 0);
      }
      if (c == "dismiss" || c == "install") {
        EXPECT_TRUE(std::filesystem::is_empty(installers_.path()));  // the installer is never kept
      }
    }
  }
}

TEST_F(Updater, CheckOutcomes) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string final_status;
  };
  const std::vector<Case> cases = {
      {"no update", [&] { component_->on_check = [] { return std::optional<UpdateHandle>(); }; }, kIdle},
      {"check failed",
       [&] {
         component_->on_check = []() -> Result<std::optional<UpdateHandle>> { return fail("offline"); };
       },
       R"({"status":"error","message":"check failed: offline"})"},
      {"no updater",
       [&] {
         state_.set_source(
             []() -> Result<std::shared_ptr<UpdaterComponent>> { return fail("no public key configured"); });
       },
       R"({"status":"error","message":"updater not available: no public key configured"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the fixture's source back, because a case may replace it with one that fails.
    SetUp();
    c.arrange();
    check_update(state_, &events_);
    EXPECT_EQ(events_.take(), (std::vector<std::string>{kChecking, c.final_status}));
  }
}

// Finding a version again drops the installer already held, so it must be downloaded anew. Finding
// none returns to idle but leaves the file held, and it is the status that must then bar an
// install.
TEST_F(Updater, ACheckWhileReadyDropsOrKeepsTheDownloadedBytes) {
  enter("ready_to_install");
  check_update(state_, &events_);  // the same newer version again
  EXPECT_EQ(status(), kAvailable);
  EXPECT_FALSE(state_.take_downloaded());

  enter("ready_to_install");
  component_->on_check = [] { return std::optional<UpdateHandle>(); };
  check_update(state_, &events_);
  EXPECT_EQ(status(), kIdle);
  EXPECT_TRUE(state_.take_downloaded());  // held, but no longer installable
  install_and_restart(state_, &events_);
  EXPECT_EQ(component_->installs, 0);
}

TEST_F(Updater, ProgressWithoutALengthAndBeyondIt) {
  struct Case {
    std::optional<std::uint64_t> length;
    std::vector<std::size_t> chunks;
    std::vector<std::string> progress;
  };
  // The first entry is the 0.0 announced before any chunk. A missing or zero length keeps progress
  // at 0.0. With length 8, the sums 4, 9 and 12 give 50.0, then 112.5 and 150.0 capped at 100.0.
  // The last digits come from dividing first: 1 / 3 * 100 in doubles, where 100 / 3 would print
  // 33.333333333333336.
  const std::vector<Case> cases = {
      {std::nullopt, {5, 5}, {"0.0", "0.0", "0.0"}},
      {0, {5}, {"0.0", "0.0"}},
      {8, {4, 5, 3}, {"0.0", "50.0", "100.0", "100.0"}},
      {3, {1}, {"0.0", "33.33333333333333"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunks.size());
    enter("update_available");
    component_->content_length = c.length;
    component_->chunks = c.chunks;
    download_update(state_, &events_);
    std::vector<std::string> expected;
    expected.reserve(c.progress.size() + 1);
    for (const auto& p : c.progress) {
      expected.push_back(R"({"status":"downloading","version":"0.2.0","progress":)" + p + "}");
    }
    expected.push_back(R"({"status":"ready_to_install","version":"0.2.0"})");
    EXPECT_EQ(events_.take(), expected);
  }
}

TEST_F(Updater, DismissDuringADownload) {
  // Succeeding afterwards: nothing more is announced and nothing is kept.
  enter("update_available");
  component_->chunks = {5, 5, 5, 5};
  // Stays set for all three parts below, so each of them is dismissed midway. The dismissal runs
  // inside `download_update` on the same thread, so the state must not hold a non-recursive lock
  // across the component's download.
  component_->during_download = [&] { dismiss_update(state_, &events_); };
  download_update(state_, &events_);
  auto events = events_.take();
  EXPECT_EQ(events.back(), kIdle);
  EXPECT_EQ(status(), kIdle);
  EXPECT_FALSE(state_.take_pending());
  EXPECT_FALSE(state_.take_downloaded());
  EXPECT_TRUE(std::filesystem::is_empty(component_->folder.path()));  // the finished file is gone
  install_and_restart(state_, &events_);
  EXPECT_EQ(component_->installs, 0);

  // Failing afterwards: the error is announced all the same.
  enter("update_available");
  component_->download_result = fail("signature verification failed");
  download_update(state_, &events_);
  // Looks at the last event because progress and the dismissal's idle were recorded before it.
  EXPECT_EQ(events_.take().back(),
            R"({"status":"error","message":"download failed: signature verification failed"})");
  EXPECT_FALSE(state_.take_pending());
  EXPECT_FALSE(state_.take_downloaded());

  // A verified image that is refused for what it is never becomes installable.
  enter("update_available");
  component_->download_result = fail("the signed version 0.1.0 is not newer than 0.2.0");
  component_->refuse_download = true;
  download_update(state_, &events_);
  EXPECT_EQ(
      events_.take().back(),
      R"({"status":"error","message":"install refused: the signed version 0.1.0 is not newer than 0.2.0"})");
  EXPECT_FALSE(state_.take_pending());
  EXPECT_FALSE(state_.take_downloaded());
}

TEST_F(Updater, ADownloadOvertakenByADismissACheckAndANewerDownloadNeverLeavesItsBytes) {
  enter("update_available");  // 0.2.0
  // Each promise can be set once, so this hook allows one download per version; a repeated one
  // would throw.
  std::promise<void> old_started, old_may_end, new_started, new_may_end;
  component_->while_downloading = [&](const std::string& version) {
    if (version == "0.2.0") {
      old_started.set_value();
      old_may_end.get_future().wait();
    } else {
      new_started.set_value();
      new_may_end.get_future().wait();
    }
  };
  std::thread old_download([&] { download_update(state_, &events_); });
  old_started.get_future().wait();

  // Has to come before the check, because a check is ignored while a download is running.
  dismiss_update(state_, &events_);
  component_->on_check = [] {
    return std::optional<UpdateHandle>(UpdateHandle{"0.3.0", "Newer", "https://x/v3", "sig"});
  };
  check_update(state_, &events_);
  std::thread new_download([&] { download_update(state_, &events_); });
  new_started.get_future().wait();

  // The old download ends while the newer one runs: neither its bytes nor its version show.
  old_may_end.set_value();
  old_download.join();
  // The folder can be empty here because the newer download is still waiting in its hook, and the
  // fake writes the file after that.
  EXPECT_TRUE(std::filesystem::is_empty(component_->folder.path()));  // its file went with it
  // Already at 100.0 because the fake reported its chunks before it began to wait.
  EXPECT_EQ(status(), R"({"status":"downloading","version":"0.3.0","progress":100.0})");
  install_and_restart(state_, &events_);
  EXPECT_EQ(component_->installs, 0);

  new_may_end.set_value();
  new_download.join();
  EXPECT_EQ(status(), R"({"status":"ready_to_install","version":"0.3.0"})");
  auto bytes = state_.take_downloaded();
  ASSERT_TRUE(bytes);
  // The content names the version it was downloaded for, which proves that handle and file belong
  // together.
  EXPECT_EQ(stand_in_installer_text(*bytes), "0.3.0");
  auto pending = state_.take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->handle.version, "0.3.0");
}

// The hook sets the status back to available, so the nested call passes the status test and the
// missing handle alone must stop it. Were the handle still there, the hook would run again and
// `downloads` would exceed 1.
TEST_F(Updater, OnlyOneOfTwoDownloadsUsesTheHandle) {
  enter("update_available");
  int downloads = 0;
  component_->during_download = [&] {
    ++downloads;
    // A second call arriving while the first runs finds the status changed and no handle.
    state_.set_status(UpdateAvailable{"0.2.0", std::nullopt}, nullptr);
    download_update(state_, &events_);
    // Restores the status the outer call had reached, so that it can finish normally.
    state_.set_status(UpdaterDownloading{"0.2.0", 100.0}, nullptr);
  };
  download_update(state_, &events_);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(status(), R"({"status":"ready_to_install","version":"0.2.0"})");
}

// Unlike a failed restart, nothing was installed, yet handle and installer are both used up:
// trying again takes a new check and download.
TEST_F(Updater, AFailedInstallConsumesTheUpdate) {
  enter("ready_to_install");
  component_->install_result = fail("unsupported installation");
  install_and_restart(state_, &events_);
  EXPECT_EQ(events_.take(),
            (std::vector<std::string>{
                R"({"status":"error","message":"install failed: unsupported installation"})"}));
  EXPECT_FALSE(state_.take_pending());
  EXPECT_FALSE(state_.take_downloaded());
  EXPECT_TRUE(std::filesystem::is_empty(installers_.path()));
}

}  // namespace
}  // namespace qb::shell::updater
