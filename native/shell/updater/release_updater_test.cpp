#include "shell/updater/release_updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/contract.hpp"
#include "shell/http/curl_transport.hpp"
#include "shell/http/testing/local_http_server.hpp"
#include "shell/updater/appimage_install.hpp"
#include "shell/updater/minisign_test_keys.hpp"
#include "shell/updater/updater_state.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell::updater {
namespace {

using qb::testing::TempDir;
using testing::base64;
using testing::MinisignKey;

class RecordingInstaller : public Installer {
 public:
  Status install(const std::vector<std::byte>& bytes) override {
    installed.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  Status restart() override {
    ++restarts;
    return fail("restart skipped in tests");
  }
  std::string installed;
  int restarts = 0;
};

class StatusLog : public EventEmitter {
 public:
  void emit(std::string_view, std::string payload) override { statuses.push_back(std::move(payload)); }
  std::vector<std::string> statuses;
};

class ReleaseUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_.emplace(dir_.path(), "release");
    image_ = std::string(300'000, 'i') + "new image";
    testing::write_file(dir_.path() / "update.AppImage", image_);
    signature_ = key_->sign(dir_.path() / "update.AppImage");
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
    served_image_ = image_;
    image_status_ = 200;
    state_.set_pending(std::nullopt);
    state_.set_downloaded(std::nullopt);
    state_.set_status(UpdaterIdle{}, nullptr);
    manifest_ = {
        {"version", "0.2.0"},
        {"notes", "Faster sync"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server_.url("/update.AppImage")}, {"signature", base64(signature_)}}},
          {"windows-x86_64", {{"url", "https://elsewhere"}, {"signature", "x"}}}}}};
    settings_.endpoints = {server_.url("/quillbox/latest.json")};
    settings_.pubkey = base64(key_->public_key_file());
    http::CurlOptions local;
    local.allow_plain_http = true;
    use_updater(std::make_shared<http::CurlTransport>(local));
  }

  void use_updater(const std::shared_ptr<http::Transport>& transport) {
    state_.set_source(
        [this, transport]() { return make_release_updater(settings_, "0.1.0", transport, installer_); });
  }
  std::string status() { return write_result(state_.status()); }

  TempDir dir_;
  std::optional<MinisignKey> key_;
  std::string image_, served_image_, signature_;
  int image_status_ = 200;
  Json manifest_;
  config::UpdaterConfig settings_;
  http::testing::LocalHttpServer server_;
  std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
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
  EXPECT_EQ(events_.statuses[2], R"({"status":"downloading","version":"0.2.0","progress":0.0})");
  EXPECT_EQ(events_.statuses[events_.statuses.size() - 2],
            R"({"status":"downloading","version":"0.2.0","progress":100.0})");

  install_and_restart(state_, &events_);
  EXPECT_EQ(installer_->installed, image_);
  EXPECT_EQ(installer_->restarts, 1);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/update.AppImage");
  EXPECT_EQ(requests[1].headers.find("Accept")->second, "application/octet-stream");
  EXPECT_TRUE(requests[1].headers.find("User-Agent")->second.starts_with("quillbox-updater/"));
}

TEST_F(ReleaseUpdaterTest, FailuresShowAsTheErrorStatus) {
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
      {"https only in the shipped build", [&] { use_updater(std::make_shared<http::CurlTransport>()); },
       R"({"status":"error","message":"check failed: Unsupported protocol"})", nullptr},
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
    reset();
    c.arrange();
    check_update(state_, &events_);
    EXPECT_EQ(status(), c.after_check);
    if (!c.after_download) continue;
    download_update(state_, &events_);
    EXPECT_EQ(status(), c.after_download);
    EXPECT_FALSE(state_.take_pending());
    EXPECT_FALSE(state_.take_downloaded());
  }
}

TEST(AppImageInstall, ReplacesTheImageAndMakesItExecutable) {
  TempDir dir;
  const auto image = dir.path() / "quillbox.AppImage";
  testing::write_file(image, "old image");
  ::chmod(image.c_str(), 0644);
  const auto link = dir.path() / "quillbox";
  std::filesystem::create_symlink(image, link);

  const std::string next = "new image";
  ASSERT_TRUE(replace_appimage(link, std::as_bytes(std::span(next))));
  EXPECT_EQ(testing::read_file(image), "new image");
  EXPECT_TRUE(std::filesystem::is_symlink(link));  // the real file was replaced, not the link
  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0744u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary file left

  auto missing = replace_appimage(dir.path() / "gone.AppImage", std::as_bytes(std::span(next)));
  EXPECT_FALSE(missing);
}

TEST(AppImageInstall, OnlyAnAppImageInstallationIsSupported) {
  TempDir dir;
  const auto image = dir.path() / "quillbox.AppImage";
  testing::write_file(image, "old image");
  auto installer = make_appimage_installer();
  const std::vector<std::byte> next(3, std::byte{'n'});

  ::unsetenv("APPIMAGE");
  auto refused = installer->install(next);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unsupported installation");
  ::setenv("APPIMAGE", "relative.AppImage", 1);
  EXPECT_FALSE(installer->install(next));

  ::setenv("APPIMAGE", image.c_str(), 1);
  ASSERT_TRUE(installer->install(next));
  EXPECT_EQ(testing::read_file(image), "nnn");
  ::unsetenv("APPIMAGE");
}

}  // namespace
}  // namespace qb::shell::updater
