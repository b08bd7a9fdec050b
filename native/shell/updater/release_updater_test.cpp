/*
 * Drives the updater from manifest check to install against a local HTTP server, with images
 * signed by a key made for the run, and then tests the AppImage replacement on real files. The
 * fixture holds the served manifest, image and settings; a case changes them after `reset()`, and
 * the handlers and the updater source read them when called. `check_update`, `download_update` and
 * `install_and_restart` run in that order over one shared `UpdaterState`, whose status is compared
 * as JSON text. Two tests skip that state and call `download` directly with a client that
 * misreports or cuts the transfer. The AppImage tests need no server.
 */
#include "shell/updater/release_updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/contract.hpp"
#include "http/curl_http_client.hpp"
#include "http/testing/local_http_server.hpp"
#include "shell/updater/appimage_install.hpp"
#include "shell/updater/minisign_test_keys.hpp"
#include "shell/updater/updater_state.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell::updater {
namespace {

using qb::testing::TempDir;
using testing::base64;
using testing::MinisignKey;

// A new image in `folder` holding `text`, as a download leaves it.
TemporaryFile image_file_holding(const std::filesystem::path& folder, const std::string& text) {
  // The checks are EXPECT, not ASSERT, because a fatal gtest assertion returns without a value and
  // so cannot stand in a function that returns one.
  auto file = create_update_file(folder);
  EXPECT_TRUE(file) << file.error();
  EXPECT_TRUE(file->write_all(text));
  return std::move(*file);
}

// Where the test's downloads arrive: a folder of their own, so that a file left behind shows.
class RecordingInstaller : public Installer {
 public:
  // `create_directory` makes only the last folder of the path, so the parent must exist already.
  explicit RecordingInstaller(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directory(folder_);
  }
  Result<TemporaryFile> create_image_file() override { return create_update_file(folder_); }
  // Reads the content while `image` is still held; the parameter ends with this call, so a test
  // can compare the bytes only through `installed`.
  Status install(TemporaryFile image) override {
    installed = testing::read_file(image.name());
    return {};
  }
  // The files in the download folder.
  std::vector<std::filesystem::path> files() const {
    // The default-constructed iterator marks the end. The listing order is unspecified, so callers
    // compare only a count or an empty list.
    return {std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()};
  }
  // Counts the call before failing, so a test can tell that the restart was reached even though it
  // reports an error.
  Status restart() override {
    ++restarts;
    return fail("restart skipped in tests");
  }
  // Stays empty until `install` runs, and `reset()` does not clear it, so an empty value after
  // several cases means none of them has installed anything.
  std::string installed;
  int restarts = 0;

 private:
  std::filesystem::path folder_;
};

// Keeps the payloads in the order they were emitted and drops the event name. `reset()` leaves the
// log alone, so an index into it has a fixed meaning only in a test that goes through the flow
// once.
class StatusLog : public EventEmitter {
 public:
  void emit(std::string_view, std::string payload) override { statuses.push_back(std::move(payload)); }
  std::vector<std::string> statuses;
};

class ReleaseUpdaterTest : public ::testing::Test {
 protected:
  // The key comes first because both signatures need it, and `reset()` last because it puts the
  // signature and the server's addresses into the manifest.
  void SetUp() override {
    key_.emplace(dir_.path(), "release");
    // 300,009 bytes, enough for the download to arrive in several chunks, so that progress between
    // start and end can be seen.
    image_ = std::string(300'000, 'i') + "new image";
    testing::write_file(dir_.path() / "update.AppImage", image_);
    // The comment given here is signed along with the image. The updater reads the version and
    // file name from it, which is what the refusal cases further down vary.
    signature_ = key_->sign(dir_.path() / "update.AppImage", false, "version:0.2.0 file:update.AppImage");
    // An older release, genuinely signed in its day.
    old_image_ = std::string(200'000, 'o') + "old image";
    testing::write_file(dir_.path() / "old.AppImage", old_image_);
    old_signature_ = key_->sign(dir_.path() / "old.AppImage", false, "version:0.0.9 file:old.AppImage");
    // The manifest is serialized on each request, so a case can edit `manifest_` after the server
    // has started.
    server_.get("/quillbox/latest.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(manifest_.dump(), "application/json");
    });
    server_.get("/update.AppImage", [this](const httplib::Request&, httplib::Response& response) {
      if (image_status_ != 200) {
        response.status = image_status_;
        return;
      }
      response.set_content(served_image_, "application/octet-stream");
    });
    server_.get("/old.AppImage", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(old_image_, "application/octet-stream");
    });
    // Announces 1,073,741,825 bytes, one over the limit, and produces the body four bytes per
    // call, so that no gigabyte has to be held in memory.
    server_.get("/huge.AppImage", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kMaxInstallerBytes + 1, "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write("xxxx", 4);
                                      return true;
                                    });
    });
    server_.start();
    reset();
  }

  // The served release and the updater as every case starts from.
  void reset() {
    // Cases damage `served_image_`, never `image_`, so this copy is enough to undo them.
    served_image_ = image_;
    image_status_ = 200;
    // An update or image left from the previous case would otherwise still be there for the next
    // one to install.
    state_.set_pending(std::nullopt);
    state_.set_downloaded(std::nullopt);
    state_.set_status(UpdaterIdle{}, nullptr);
    // The Windows entry has a signature that cannot verify, so choosing the wrong platform would
    // show up as a failure.
    manifest_ = {
        {"version", "0.2.0"},
        {"notes", "Faster sync"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server_.url("/update.AppImage")}, {"signature", base64(signature_)}}},
          {"windows-x86_64", {{"url", "https://elsewhere"}, {"signature", "x"}}}}}};
    settings_.endpoints = {server_.url("/quillbox/latest.json")};
    // The setting holds the whole public key file in base64, not just the key line.
    settings_.pubkey = base64(key_->public_key_file());
    // The plain client is used because the local server does not speak https; the shipped client
    // would refuse its addresses, as one of the failure cases shows.
    use_updater(*http::make_curl_client({}));
  }

  void use_updater(const std::shared_ptr<http::Client>& client) {
    // `settings_` is read through `this` when the source is called, so a case may change the key
    // after `reset()`. The client is captured by value, which keeps it alive as long as the
    // source.
    state_.set_source(
        [this, client]() { return make_release_updater(settings_, "0.1.0", client, installer_); });
  }
  std::string status() { return write_result(state_.status()); }

  // Declared first because the initializer of `installer_` uses its path, and members are
  // initialized in declaration order.
  TempDir dir_;
  std::optional<MinisignKey> key_;
  std::string image_, served_image_, signature_, old_image_, old_signature_;
  int image_status_ = 200;
  Json manifest_;
  config::UpdaterConfig settings_;
  // Declared after the manifest and images its handlers read, so it is destroyed before them.
  http::testing::LocalHttpServer server_;
  std::shared_ptr<RecordingInstaller> installer_ =
      std::make_shared<RecordingInstaller>(dir_.path() / "downloads");
  UpdaterState state_;
  StatusLog events_;
};

TEST_F(ReleaseUpdaterTest, ChecksDownloadsVerifiesAndInstalls) {
  check_update(state_, &events_);
  EXPECT_EQ(status(), R"({"status":"update_available","version":"0.2.0","notes":"Faster sync"})");
  download_update(state_, &events_);
  EXPECT_EQ(status(), R"({"status":"ready_to_install","version":"0.2.0"})");
  // checking, available, downloading at 0, one status per chunk, ready.
  ASSERT_GT(events_.statuses.size(), 5u);
  // Index 2 follows "checking" and "available". With "ready" at the end these are four fixed
  // statuses, so more than five in total means at least two chunks were reported.
  EXPECT_EQ(events_.statuses[2], R"({"status":"downloading","version":"0.2.0","progress":0.0})");
  // The last status is "ready", so the one before it belongs to the final chunk and must have
  // reached 100.
  EXPECT_EQ(events_.statuses[events_.statuses.size() - 2],
            R"({"status":"downloading","version":"0.2.0","progress":100.0})");

  install_and_restart(state_, &events_);
  EXPECT_EQ(installer_->installed, image_);
  EXPECT_EQ(installer_->restarts, 1);

  const auto requests = server_.requests();
  // One request for the manifest and one for the image: installing uses the downloaded file and
  // fetches nothing again.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/update.AppImage");
  EXPECT_EQ(requests[1].headers.find("Accept")->second, "application/octet-stream");
  EXPECT_TRUE(requests[1].headers.find("User-Agent")->second.starts_with("quillbox-updater/"));
}

TEST_F(ReleaseUpdaterTest, FailuresShowAsTheErrorStatus) {
  // `after_download` is null where the check already ends the flow, and the download is then not
  // attempted.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* after_check;
    const char* after_download;
  };
  const char* available = R"({"status":"update_available","version":"0.2.0","notes":"Faster sync"})";
  const std::vector<Case> cases = {
      {"the running version", [&] { manifest_["version"] = "0.1.0"; }, R"({"status":"idle"})", nullptr},
      {"an older version", [&] { manifest_["version"] = "0.0.9"; }, R"({"status":"idle"})", nullptr},
      {"no entry for this platform", [&] { manifest_["platforms"].erase("linux-x86_64"); },
       R"({"status":"error","message":"check failed: the release manifest has no entry for linux-x86_64"})",
       nullptr},
      {"a version that is no version", [&] { manifest_["version"] = "latest"; },
       R"({"status":"error","message":"check failed: invalid release manifest: `version` is not a semantic version: latest"})",
       nullptr},
      {"no public key", [&] { settings_.pubkey.clear(); },
       R"({"status":"error","message":"updater not available: no public key configured"})", nullptr},
      {"a key that is none", [&] { settings_.pubkey = "AAAA"; },
       R"({"status":"error","message":"updater not available: invalid public key: not a minisign public key"})",
       nullptr},
      {"https only in the shipped build", [&] { use_updater(*make_updater_client()); },
       R"({"status":"error","message":"check failed: only https addresses are allowed"})", nullptr},
      {"a changed image", [&] { served_image_[10] = 'X'; }, available,
       R"({"status":"error","message":"download failed: signature verification failed"})"},
      {"a missing image", [&] { image_status_ = 404; }, available,
       R"({"status":"error","message":"download failed: Download request failed with status: 404"})"},
      {"an image over 1 GiB",
       [&] { manifest_["platforms"]["linux-x86_64"]["url"] = server_.url("/huge.AppImage"); }, available,
       R"({"status":"error","message":"download failed: the installer is larger than 1 GiB"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the changes would pile up: once the linux-x86_64 entry is erased, each later
    // case would stop at the check.
    reset();
    c.arrange();
    check_update(state_, &events_);
    EXPECT_EQ(status(), c.after_check);
    if (!c.after_download) continue;
    download_update(state_, &events_);
    EXPECT_EQ(status(), c.after_download);
    // A failed download leaves neither a pending update nor an image behind, so a later install
    // has nothing to work with.
    EXPECT_FALSE(state_.take_pending());
    EXPECT_FALSE(state_.take_downloaded());
    EXPECT_EQ(installer_->files(), std::vector<std::filesystem::path>{});
  }
}

// Serves one body in pieces under an announced length of its choosing; the connection breaks
// once `cut_at` bytes are sent, if given.
class AnnouncingClient : public http::Client {
 public:
  // `announced` need not match the size of `body`; the difference is what the tests use. The
  // request is ignored, so the address in an `UpdateHandle` is never contacted.
  AnnouncingClient(std::string body, std::int64_t announced, std::optional<std::size_t> cut_at = std::nullopt)
      : body_(std::move(body)), announced_(announced), cut_at_(cut_at) {}
  // Each call builds a new answer with its own copy of the body, so a second request starts again
  // at the first byte.
  http::Result<std::unique_ptr<http::Response>> send(const http::Request&, CancellationToken) override {
    return std::unique_ptr<http::Response>(std::make_unique<Answer>(body_, announced_, cut_at_));
  }

 private:
  class Answer : public http::Response {
   public:
    Answer(std::string body, std::int64_t announced, std::optional<std::size_t> cut_at)
        : body_(std::move(body)), announced_(announced), cut_at_(cut_at) {}
    int status() const override { return 200; }
    const std::vector<http::Header>& headers() const override { return headers_; }
    std::optional<std::int64_t> content_length() const override { return announced_; }
    // Hands out up to 16 KiB per call. A body of 300,009 bytes gives 18 full pieces, one of 5,097
    // and then empty ones; `offset_` stops at the body's size, which `substr` still accepts.
    http::Result<std::string> next_chunk() override {
      // Tested before a piece is cut, so a break takes effect between pieces: with `cut_at` 65,536
      // four pieces arrive and the fifth call fails.
      if (cut_at_ && offset_ >= *cut_at_)
        return http::fail(http::ErrorCode::transport, "Connection reset by peer");
      std::string piece = body_.substr(offset_, std::size_t{16} * 1024);
      offset_ += piece.size();
      return piece;
    }

   private:
    std::string body_;
    std::int64_t announced_;
    std::optional<std::size_t> cut_at_;
    // Stays empty; it exists because `headers()` returns a reference and needs something that
    // outlives the call.
    std::vector<http::Header> headers_;
    std::size_t offset_ = 0;
  };
  std::string body_;
  std::int64_t announced_;
  std::optional<std::size_t> cut_at_;
};

TEST_F(ReleaseUpdaterTest, TheDownloadGrowsWithTheBytesReceivedNotWithTheAnnouncedLength) {
  // Announces exactly the limit, which is still accepted; the refused case above announces one
  // byte more.
  auto client = std::make_shared<AnnouncingClient>(image_, static_cast<std::int64_t>(kMaxInstallerBytes));
  auto updater = make_release_updater(settings_, "0.1.0", client, installer_);
  ASSERT_TRUE(updater) << updater.error();
  UpdateHandle update{"0.2.0", std::nullopt, "https://updates.invalid/update.AppImage", base64(signature_)};
  std::size_t reported = 0;
  auto bytes = (*updater)->download(update, [&](std::size_t length, std::optional<std::uint64_t> announced) {
    // `length` is the size of this chunk, not a running total, so the sum is kept here.
    reported += length;
    EXPECT_EQ(announced, kMaxInstallerBytes);
    // Every chunk is on disk once it is reported: nothing gathers in memory.
    const auto files = installer_->files();
    // Inside a lambda a fatal assertion leaves only the lambda. Here that is enough to keep
    // `files[0]` from being read when there is no file.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(files[0]), reported);
  });
  // Only 300,009 of the announced 1,073,741,824 bytes arrive and the download still succeeds,
  // because the content matches its signature.
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(std::filesystem::file_size(bytes->name()), image_.size());
  EXPECT_EQ(reported, image_.size());
  EXPECT_EQ(testing::read_file(bytes->name()), image_);
}

TEST_F(ReleaseUpdaterTest, AFailedDownloadLeavesNoFileBehind) {
  const auto length = static_cast<std::int64_t>(image_.size());
  std::string changed = image_;
  // Flips a single bit and keeps the length, so only the signature can tell this image from the
  // real one.
  changed[image_.size() / 2] ^= 1;
  // `refused` separates an image whose signature verifies but whose signed version is not
  // acceptable from a transfer or verification that failed. The status text shows the same split
  // as "install refused" and "download failed".
  struct Case {
    const char* name;
    std::shared_ptr<http::Client> client;
    std::string signature;
    std::string failure;
    bool refused;
  };
  const Case cases[] = {
      {"a cut transfer", std::make_shared<AnnouncingClient>(image_, length, 64 * 1024), signature_,
       "Connection reset by peer", false},
      {"a changed image", std::make_shared<AnnouncingClient>(changed, length), signature_,
       "signature verification failed", false},
      {"a genuine older release", std::make_shared<AnnouncingClient>(old_image_, length), old_signature_,
       "the signed version 0.0.9 is not newer than 0.1.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto updater = make_release_updater(settings_, "0.1.0", c.client, installer_);
    ASSERT_TRUE(updater) << updater.error();
    UpdateHandle update{"0.2.0", std::nullopt, "https://updates.invalid/update.AppImage",
                        base64(c.signature)};
    // Counts the files seen during the transfer. Without it an empty folder at the end would also
    // fit a download that never created a file.
    std::size_t files_while_downloading = 0;
    auto bytes = (*updater)->download(update, [&](std::size_t, std::optional<std::uint64_t>) {
      files_while_downloading = installer_->files().size();
    });
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text, c.failure);
    EXPECT_EQ(bytes.error().refused, c.refused);
    EXPECT_EQ(files_while_downloading, 1u);
    EXPECT_EQ(installer_->files(), std::vector<std::filesystem::path>{});
  }
}

// The image matches its signature in each of these cases; what disagrees is the signed comment and
// the offer in the manifest.
TEST_F(ReleaseUpdaterTest, OnlyAnImageSignedAsTheOfferedNewerReleaseBecomesInstallable) {
  // Looks the entry up on each call, since `reset()` assigns a new manifest and a reference kept
  // from before would dangle. The explicit return type makes it a reference, so that edits reach
  // `manifest_`.
  auto entry = [&]() -> Json& { return manifest_["platforms"]["linux-x86_64"]; };
  auto sign_image = [&](const std::string& comment) {
    return base64(key_->sign(dir_.path() / "update.AppImage", false, comment));
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* after_download;
  };
  // The first case also differs from the offer in version, 0.0.9 against 9.9.9, yet the message
  // shows that the comparison with the running version is reported first. In the third, 0.2.0
  // passes that comparison and fails only against the offered 0.3.0.
  const std::vector<Case> cases = {
      {"an older release replayed under a newer version",
       [&] {
         manifest_["version"] = "9.9.9";
         entry()["url"] = server_.url("/old.AppImage");
         entry()["signature"] = base64(old_signature_);
       },
       R"({"status":"error","message":"install refused: the signed version 0.0.9 is not newer than 0.1.0"})"},
      {"the running release replayed",
       [&] { entry()["signature"] = sign_image("version:0.1.0 file:update.AppImage"); },
       R"({"status":"error","message":"install refused: the signed version 0.1.0 is not newer than 0.1.0"})"},
      {"a newer release offered as a still newer one", [&] { manifest_["version"] = "0.3.0"; },
       R"({"status":"error","message":"install refused: the signed version 0.2.0 is not the offered 0.3.0"})"},
      {"a signature that names no version",
       [&] { entry()["signature"] = sign_image("timestamp:1700000000\tfile:update.AppImage"); },
       R"({"status":"error","message":"install refused: the signature names no version"})"},
      {"a signature for another file",
       [&] { entry()["signature"] = sign_image("version:0.2.0 file:quillbox-tools.AppImage"); },
       R"({"status":"error","message":"install refused: the signature is for quillbox-tools.AppImage, not update.AppImage"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.arrange();
    check_update(state_, &events_);
    // The check accepts the offer in each case, so the refusal seen below comes from the download
    // step.
    ASSERT_TRUE(status().find("update_available") != std::string::npos) << status();
    download_update(state_, &events_);
    EXPECT_EQ(status(), c.after_download);
    // Tries to install in spite of the refusal, to show that the installer is not reached.
    install_and_restart(state_, &events_);
    EXPECT_EQ(installer_->installed, "");
    EXPECT_EQ(installer_->files(), std::vector<std::filesystem::path>{});
  }
}

TEST(AppImageInstall, ReplacesTheImageAndMakesItExecutable) {
  TempDir dir;
  const auto image = dir.path() / "quillbox.AppImage";
  testing::write_file(image, "old image");
  ::chmod(image.c_str(), 0644);
  const auto link = dir.path() / "quillbox";
  std::filesystem::create_symlink(image, link);

  auto next = image_file_holding(dir.path(), "new image");
  ASSERT_TRUE(replace_appimage(link, std::move(next)));
  EXPECT_EQ(testing::read_file(image), "new image");
  EXPECT_TRUE(std::filesystem::is_symlink(link));  // the real file was replaced, not the link
  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  // 0744 is the old image's 0644 with the owner's execute bit added; the mask drops the file type
  // bits.
  EXPECT_EQ(info.st_mode & 0777, 0744u);
  // The two entries are the image and the link to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary file left

  auto missing = replace_appimage(dir.path() / "gone.AppImage", image_file_holding(dir.path(), "new image"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // nor after a failure
}

TEST(AppImageInstall, AnImageDownloadedElsewhereIsCopiedBesideTheInstalledOne) {
  TempDir dir;
  TempDir elsewhere;
  const auto image = dir.path() / "quillbox.AppImage";
  testing::write_file(image, "old image");
  ASSERT_TRUE(replace_appimage(image, image_file_holding(elsewhere.path(), std::string(200'000, 'n'))));
  EXPECT_EQ(testing::read_file(image), std::string(200'000, 'n'));
  // Only the replaced image remains here, so the copy made on the way has been renamed or removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(AppImageInstall, OnlyAnAppImageInstallationIsSupported) {
  TempDir dir;
  const auto image = dir.path() / "quillbox.AppImage";
  testing::write_file(image, "old image");
  auto installer = make_appimage_installer();
  // Without an image to install over, the download arrives in the temporary folder all the same.
  auto next = [&] {
    // `install` takes its image by value, so each attempt below needs a new file.
    auto file = installer->create_image_file();
    EXPECT_TRUE(file) << file.error();
    EXPECT_TRUE(file->write_all("nnn"));
    return std::move(*file);
  };

  ::unsetenv("APPIMAGE");
  auto refused = installer->install(next());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unsupported installation");
  ::setenv("APPIMAGE", "relative.AppImage", 1);
  // A relative path is refused as well.
  EXPECT_FALSE(installer->install(next()));

  // An existing image that this process does not run from, as a variable inherited from another
  // AppImage's process tree names it, is left alone.
  ::setenv("APPIMAGE", image.c_str(), 1);
  auto elsewhere = installer->install(next());
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "unsupported installation");
  EXPECT_EQ(testing::read_file(image), "old image");
  ::unsetenv("APPIMAGE");
}

TEST(AppImageInstall, TheImageMustBeTheOneThisProcessRunsFrom) {
  TempDir dir;
  const auto image = dir.path() / "quillbox x.AppImage";
  const auto other = dir.path() / "editor.AppImage";
  testing::write_file(image, "ours");
  testing::write_file(other, "theirs");
  const std::string exe = "/tmp/.mount_quillbAbC/usr/bin/quillbox";
  // Builds mount lines in which `/`, `/tmp` and the image's mount point all contain `exe`, so the
  // innermost mount has to be found. The file system type and the source follow the lone dash.
  auto mountinfo = [](const std::string& type, const std::string& source) {
    return "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
           "90 22 0:50 / /tmp rw shared:40 - tmpfs tmpfs rw\n"
           "120 90 0:61 / /tmp/.mount_quillbAbC ro,nosuid,nodev shared:70 - " +
           type + " " + source + " ro,user_id=1000,group_id=1000\n";
  };
  // mountinfo writes a space in a name as \040.
  std::string escaped_image = image.string();
  // The name was given a space so that it must be unescaped before it can match.
  escaped_image.replace(escaped_image.find(' '), 1, "\\040");
  struct Case {
    const char* name;
    ProcessImageFacts facts;
    bool runs_from_image;
  };
  // The first three cases each offer a single clue, a child process, the source or the type, and
  // one is enough. The plain installation has all three, but its executable lies outside the
  // mount. The prefix case needs whole path components compared, as `.mount_quillbAbCd` merely
  // begins like the mount point.
  const Case cases[] = {
      {"the runtime serving our mount is our child",
       {exe, mountinfo("fuse.quillbox", "quillbox"), {other, image}},
       true},
      {"the mount's source is the image", {exe, mountinfo("fuse", escaped_image), {}}, true},
      {"the mount's type names the image",
       {exe, mountinfo("fuse.quillbox\\040x.AppImage", "quillbox"), {}},
       true},
      {"another image's runtime and mount",
       {exe, mountinfo("fuse.editor.AppImage", other.string()), {other}},
       false},
      {"a plain installation",
       {"/usr/bin/quillbox", mountinfo("fuse.quillbox x.AppImage", escaped_image), {image}},
       false},
      {"a mount point that only shares a prefix",
       {"/tmp/.mount_quillbAbCd/usr/bin/quillbox", mountinfo("fuse", escaped_image), {}},
       false},
      {"no executable known", {"", mountinfo("fuse", escaped_image), {image}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_running_image(image, c.facts), c.runs_from_image);
  }
  // This test process runs from no image at all.
  EXPECT_FALSE(is_running_image(image, this_process_facts()));
}

}  // namespace
}  // namespace qb::shell::updater
