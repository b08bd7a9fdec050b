#include "shell/updater/release_updater.hpp"

#include "shell/updater/appimage_install.hpp"
#include "shell/updater/release_manifest.hpp"
#include "shell/updater/semver.hpp"

namespace qb::shell::updater {
namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr const char* kUserAgent = "quillbox-updater/0.1.0";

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
  ReleaseUpdater(std::string endpoint, MinisignPublicKey key, SemVer running,
                 std::shared_ptr<http::Transport> transport, std::shared_ptr<Installer> installer)
      : endpoint_(std::move(endpoint)),
        key_(key),
        running_(std::move(running)),
        transport_(std::move(transport)),
        installer_(std::move(installer)) {}

  Result<std::optional<UpdateHandle>> check() override {
    http::Request request;
    request.url = endpoint_;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", kUserAgent}};
    auto response = transport_->fetch(request, kMaxManifestBytes);
    if (!response) return fail(response.error());
    if (response->status < 200 || response->status > 299) {
      return fail("release manifest request failed with status: " + std::to_string(response->status));
    }
    auto manifest = parse_release_manifest(response->body);
    if (!manifest) return fail(manifest.error());
    auto offered = parse_semver(manifest->version);
    if (!offered)
      return fail("invalid release manifest: `version` is not a semantic version: " + manifest->version);
    if (compare_semver(*offered, running_) <= 0) return std::nullopt;
    return UpdateHandle{manifest->version, manifest->notes, manifest->url, manifest->signature};
  }

  Result<std::vector<std::byte>> download(const UpdateHandle& update,
                                          const ChunkProgress& on_chunk) override {
    http::Request request;
    request.url = update.url;
    request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", kUserAgent}};
    std::vector<std::byte> bytes;
    std::optional<std::uint64_t> announced;
    auto done = transport_->stream(
        request,
        [&](long status, std::optional<std::uint64_t> length) -> Status {
          if (status < 200 || status > 299)
            return fail("Download request failed with status: " + std::to_string(status));
          if (length && *length > kMaxInstallerBytes) return fail("the installer is larger than 1 GiB");
          announced = length;
          if (length) bytes.reserve(static_cast<std::size_t>(*length));
          return {};
        },
        [&](std::span<const std::byte> chunk) -> Status {
          if (bytes.size() + chunk.size() > kMaxInstallerBytes)
            return fail("the installer is larger than 1 GiB");
          bytes.insert(bytes.end(), chunk.begin(), chunk.end());
          on_chunk(chunk.size(), announced);
          return {};
        });
    if (!done) return fail(done.error());
    if (auto verified = verify_minisign(bytes, update.signature, key_); !verified)
      return fail(verified.error());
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
  std::shared_ptr<http::Transport> transport_;
  std::shared_ptr<Installer> installer_;
};

}  // namespace

std::shared_ptr<Installer> make_appimage_installer() { return std::make_shared<AppImageInstaller>(); }

Result<std::shared_ptr<UpdaterComponent>> make_release_updater(const config::UpdaterConfig& settings,
                                                               const std::string& running_version,
                                                               std::shared_ptr<http::Transport> transport,
                                                               std::shared_ptr<Installer> installer) {
  if (settings.pubkey.empty()) return fail("no public key configured");
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  if (settings.endpoints.size() != 1 || settings.endpoints[0].empty())
    return fail("no release manifest address configured");
  auto running = parse_semver(running_version);
  if (!running) return fail("the running version is not a semantic version: " + running_version);
  return std::make_shared<ReleaseUpdater>(settings.endpoints[0], *key, std::move(*running),
                                          std::move(transport), std::move(installer));
}

}  // namespace qb::shell::updater
