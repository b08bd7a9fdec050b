#include "shell/updater/release_updater.hpp"

#include "http/curl_http_client.hpp"
#include "shell/updater/appimage_install.hpp"
#include "shell/updater/release_manifest.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/signed_release.hpp"

namespace qb::shell::updater {
namespace {

constexpr const char* kUserAgent = "quillbox-updater/0.1.0";
// A manifest is small: a check that has not ended by then will not.
constexpr std::chrono::seconds kCheckLimit{60};

class AppImageInstaller : public Installer {
 public:
  Status install(const std::vector<std::byte>& bytes) override {
    auto image = running_appimage();
    if (!image) return fail("unsupported installation");
    image_ = *image;
    return replace_appimage(*image, bytes);
  }
  Status restart() override {
    if (image_.empty()) return fail("nothing was installed");
    return exec_appimage(image_);
  }

 private:
  std::filesystem::path image_;
};

class ReleaseUpdater : public UpdaterComponent {
 public:
  ReleaseUpdater(std::string endpoint, MinisignPublicKey key, SemVer running, std::string running_text,
                 std::shared_ptr<http::Client> client, std::shared_ptr<Installer> installer)
      : endpoint_(std::move(endpoint)),
        key_(key),
        running_(std::move(running)),
        running_text_(std::move(running_text)),
        client_(std::move(client)),
        installer_(std::move(installer)) {}

  Result<std::optional<UpdateHandle>> check() override {
    http::Request request;
    request.url = endpoint_;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", kUserAgent}};
    request.deadline = std::chrono::steady_clock::now() + kCheckLimit;
    auto response = client_->send(request);
    if (!response) return fail(std::move(response.error()));
    if (const int status = (*response)->status(); status < 200 || status > 299) {
      return fail("release manifest request failed with status: " + std::to_string(status));
    }
    auto body = (*response)->read_body("release manifest", kMaxManifestBytes);
    if (!body) return fail(std::move(body.error()));
    auto manifest = parse_release_manifest(*body);
    if (!manifest) return fail(manifest.error());
    auto offered = parse_semver(manifest->version);
    if (!offered)
      return fail("invalid release manifest: `version` is not a semantic version: " + manifest->version);
    if (compare_semver(*offered, running_) <= 0) return std::nullopt;
    return UpdateHandle{manifest->version, manifest->notes, manifest->url, manifest->signature};
  }

  Expected<std::vector<std::byte>, DownloadFailure> download(const UpdateHandle& update,
                                                             const ChunkProgress& on_chunk) override {
    http::Request request;
    request.url = update.url;
    request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", kUserAgent}};
    auto response = client_->send(request);
    if (!response) return fail(std::move(response.error()));
    if (const int status = (*response)->status(); status < 200 || status > 299)
      return fail("Download request failed with status: " + std::to_string(status));
    std::optional<std::uint64_t> announced;
    if (auto length = (*response)->content_length()) announced = static_cast<std::uint64_t>(*length);
    if (announced && *announced > kMaxInstallerBytes) return fail("the installer is larger than 1 GiB");
    // The buffer grows with the bytes that arrive, never with what the server announced: an
    // announced gigabyte costs nothing until it is sent.
    std::vector<std::byte> bytes;
    for (;;) {
      auto chunk = (*response)->next_chunk();
      if (!chunk) return fail(std::move(chunk.error()));
      if (chunk->empty()) break;
      if (chunk->size() > kMaxInstallerBytes - bytes.size())
        return fail("the installer is larger than 1 GiB");
      const auto* data = reinterpret_cast<const std::byte*>(chunk->data());
      bytes.insert(bytes.end(), data, data + chunk->size());
      on_chunk(chunk->size(), announced);
    }
    auto trusted_comment = verify_minisign(bytes, update.signature, key_);
    if (!trusted_comment) return fail(std::move(trusted_comment.error()));
    if (auto bound =
            check_signed_release(*trusted_comment, running_, running_text_, update.version, update.url);
        !bound) {
      return std::unexpected(DownloadFailure(std::move(bound.error()), true));
    }
    return bytes;
  }

  Status install(const UpdateHandle&, const std::vector<std::byte>& bytes) override {
    return installer_->install(bytes);
  }
  Status restart() override { return installer_->restart(); }

 private:
  std::string endpoint_;
  MinisignPublicKey key_;
  SemVer running_;
  std::string running_text_;
  std::shared_ptr<http::Client> client_;
  std::shared_ptr<Installer> installer_;
};

}  // namespace

Result<std::shared_ptr<http::Client>> make_updater_client() {
  return http::make_curl_client({.https_only = true});
}

std::shared_ptr<Installer> make_appimage_installer() { return std::make_shared<AppImageInstaller>(); }

Result<std::shared_ptr<UpdaterComponent>> make_release_updater(const config::UpdaterConfig& settings,
                                                               const std::string& running_version,
                                                               std::shared_ptr<http::Client> client,
                                                               std::shared_ptr<Installer> installer) {
  if (settings.pubkey.empty()) return fail("no public key configured");
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  if (settings.endpoints.size() != 1 || settings.endpoints[0].empty())
    return fail("no release manifest address configured");
  auto running = parse_semver(running_version);
  if (!running) return fail("the running version is not a semantic version: " + running_version);
  return std::make_shared<ReleaseUpdater>(settings.endpoints[0], *key, std::move(*running), running_version,
                                          std::move(client), std::move(installer));
}

}  // namespace qb::shell::updater
