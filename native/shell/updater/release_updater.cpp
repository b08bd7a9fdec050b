/*
 * Finds, downloads and installs a newer release. check fetches the manifest and answers a handle
 * when its version is above the running one; download streams that handle's installer to a file
 * and returns it only once the signature and the signed comment fit; install puts it in place of
 * the running image and restart starts it. The calls belong in that order, and the installer
 * object carries the image's path from install to restart.
 */
#include "shell/updater/release_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/errno_text.hpp"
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

// Verifies the downloaded installer through `reader`, which must still be the file the download
// wrote.
Result<std::string> verify_opened(const TemporaryFile& file, int reader, std::string_view signature,
                                  const MinisignPublicKey& key) {
  struct stat written {};
  struct stat opened {};
  if (::fstat(file.fd(), &written) != 0 || ::fstat(reader, &opened) != 0)
    return fail("cannot read the installer: " + errno_text(errno));
  // The descriptor that wrote the file and the one just opened must show the same device and
  // inode. Otherwise the name has come to mean another file, and the check would cover bytes that
  // were not downloaded.
  if (written.st_dev != opened.st_dev || written.st_ino != opened.st_ino)
    return fail("cannot read the installer: it was replaced");
  return verify_minisign_file(reader, signature, key);
}

// Verifies the downloaded installer as it lies on disk, opened again for reading under its name.
Result<std::string> verify_on_disk(const TemporaryFile& file, std::string_view signature,
                                   const MinisignPublicKey& key) {
  // O_NOFOLLOW makes the open fail if the name has become a symbolic link.
  const int reader = ::open(file.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (reader < 0) return fail("cannot read the installer: " + errno_text(errno));
  // The checks sit in a function of their own so that each of its early returns still reaches the
  // one close below.
  auto verified = verify_opened(file, reader, signature, key);
  ::close(reader);
  return verified;
}

class AppImageInstaller : public Installer {
 public:
  Result<TemporaryFile> create_image_file() override {
    if (auto image = running_appimage()) {
      std::error_code ec;
      // Follows a symbolic link to the real file, so the download lands in the folder where
      // replace_appimage renames and needs no copy.
      const auto target = std::filesystem::canonical(*image, ec);
      if (!ec) {
        // A failure here is not reported; control goes on to the temporary folder.
        if (auto file = create_update_file(target.parent_path())) return file;
      }
    }
    // Nothing to install over, or no room beside it: the download still runs and the install
    // then says why it cannot go on.
    std::error_code ec;
    const auto temporary = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(ec.message());
    return create_update_file(temporary);
  }
  Status install(TemporaryFile image) override {
    // Looked up again instead of kept from create_image_file, which may have fallen back to the
    // temporary folder without finding an image.
    auto running = running_appimage();
    if (!running) return fail("unsupported installation");
    image_ = *running;
    return replace_appimage(*running, std::move(image));
  }
  Status restart() override {
    if (image_.empty()) return fail("nothing was installed");
    return exec_appimage(image_);
  }

 private:
  // Kept for restart: once the file is replaced, the path no longer leads to the image this
  // process runs from, so a new lookup could fail. Empty until install has found the image.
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
    // The limit is a point in time on the steady clock, so changes to the system clock do not move
    // it.
    request.deadline = std::chrono::steady_clock::now() + kCheckLimit;
    auto response = client_->send(request);
    if (!response) return fail(std::move(response.error().message));
    if (const int status = (*response)->status(); status < 200 || status > 299) {
      return fail("release manifest request failed with status: " + std::to_string(status));
    }
    auto body = (*response)->read_body("release manifest", kMaxManifestBytes);
    if (!body) return fail(std::move(body.error().message));
    auto manifest = parse_release_manifest(*body);
    if (!manifest) return fail(manifest.error());
    auto offered = parse_semver(manifest->version);
    if (!offered)
      return fail("invalid release manifest: `version` is not a semantic version: " + manifest->version);
    // An equal or older version is a success without an update: running 1.2.0, an offered 1.2.0
    // gives none and 1.3.0 gives a handle.
    if (compare_semver(*offered, running_) <= 0) return std::nullopt;
    // The version and address are so far only the manifest's word; download holds them against the
    // signed comment.
    return UpdateHandle{manifest->version, manifest->notes, manifest->url, manifest->signature};
  }

  Expected<TemporaryFile, DownloadFailure> download(const UpdateHandle& update,
                                                    const ChunkProgress& on_chunk) override {
    // kCheckLimit is for the manifest alone; no deadline is set on this request.
    http::Request request;
    request.url = update.url;
    request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", kUserAgent}};
    auto response = client_->send(request);
    if (!response) return fail(std::move(response.error().message));
    if (const int status = (*response)->status(); status < 200 || status > 299)
      return fail("Download request failed with status: " + std::to_string(status));
    std::optional<std::uint64_t> announced;
    if (auto length = (*response)->content_length()) announced = static_cast<std::uint64_t>(*length);
    // Refuses early when a length is announced. It may be missing or wrong, so the loop counts for
    // itself.
    if (announced && *announced > kMaxInstallerBytes) return fail("the installer is larger than 1 GiB");
    // Each chunk goes straight to the file: memory holds one chunk, whatever the installer's size,
    // and an announced gigabyte costs nothing until it is sent.
    auto file = installer_->create_image_file();
    if (!file) return fail("cannot create the installer file: " + file.error());
    std::uint64_t received = 0;
    for (;;) {
      auto chunk = (*response)->next_chunk();
      if (!chunk) return fail(std::move(chunk.error().message));
      // An empty chunk marks the end of the body.
      if (chunk->empty()) break;
      // Checked before writing, and by subtraction: `received` never passes the limit, so the
      // difference cannot wrap. With 100 bytes left, a chunk of 101 is refused whole.
      if (chunk->size() > kMaxInstallerBytes - received) return fail("the installer is larger than 1 GiB");
      if (auto written = file->write_all(*chunk); !written)
        return fail("cannot write the installer: " + written.error());
      received += chunk->size();
      // Reports the size of this chunk, not the total, and only after it is written; the caller
      // has to add them up.
      on_chunk(chunk->size(), announced);
    }
    // Runs over the finished file, since the signature covers all its bytes; nothing is returned
    // to the caller before this.
    auto trusted_comment = verify_on_disk(*file, update.signature, key_);
    if (!trusted_comment) return fail(std::move(trusted_comment.error()));
    if (auto bound =
            check_signed_release(*trusted_comment, running_, running_text_, update.version, update.url);
        !bound) {
      // The one failure built with `true`: the signature itself matched, but its comment does not
      // fit the running version or the offered version and address.
      return std::unexpected(DownloadFailure(std::move(bound.error()), true));
    }
    return std::move(*file);
  }

  // The handle is not needed any more, because download has already matched the file to it. The
  // file passed in must therefore be one that download returned.
  Status install(const UpdateHandle&, TemporaryFile installer) override {
    return installer_->install(std::move(installer));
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
  // Both the manifest and the installer go through this client, so https_only covers the two
  // requests.
  return http::make_curl_client({.https_only = true});
}

std::shared_ptr<Installer> make_appimage_installer() { return std::make_shared<AppImageInstaller>(); }

Result<std::shared_ptr<UpdaterComponent>> make_release_updater(const config::UpdaterConfig& settings,
                                                               const std::string& running_version,
                                                               std::shared_ptr<http::Client> client,
                                                               std::shared_ptr<Installer> installer) {
  // Settings are checked here, once, so that an updater exists only with a parsed key, a single
  // non-empty address and a valid running version.
  if (settings.pubkey.empty()) return fail("no public key configured");
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  if (settings.endpoints.size() != 1 || settings.endpoints[0].empty())
    return fail("no release manifest address configured");
  auto running = parse_semver(running_version);
  if (!running) return fail("the running version is not a semantic version: " + running_version);
  // The running version goes in twice: parsed for comparing, and as its original text for
  // check_signed_release.
  return std::make_shared<ReleaseUpdater>(settings.endpoints[0], *key, std::move(*running), running_version,
                                          std::move(client), std::move(installer));
}

}  // namespace qb::shell::updater
