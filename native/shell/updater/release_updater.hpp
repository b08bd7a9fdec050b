#pragma once

#include <memory>
#include <string>

#include "config/packaged_config.hpp"
#include "http/http_client.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/updater_component.hpp"

namespace qb::shell::updater {

// The largest installer the updater downloads.
inline constexpr std::uint64_t kMaxInstallerBytes = std::uint64_t{1} << 30;
// The largest release manifest it reads.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// Where the verified image goes; the running app installs over its AppImage.
class Installer {
 public:
  virtual ~Installer() = default;
  // A new file for a download to arrive in, in the folder where the image it becomes is kept, so
  // that installing it is a rename.
  virtual Result<TemporaryFile> create_image_file() = 0;
  virtual Status install(TemporaryFile image) = 0;
  virtual Status restart() = 0;
};

// Installs over `$APPIMAGE` and starts the new image; any other installation is unsupported.
std::shared_ptr<Installer> make_appimage_installer();

// The HTTP client the shipped updater talks through: https only, TLS verified.
Result<std::shared_ptr<http::Client>> make_updater_client();

// The updater over the packaged configuration's manifest address and public key. Fails (and so
// never accepts an unsigned download) when no public key is configured or it is not one.
Result<std::shared_ptr<UpdaterComponent>> make_release_updater(const config::UpdaterConfig& settings,
                                                               const std::string& running_version,
                                                               std::shared_ptr<http::Client> client,
                                                               std::shared_ptr<Installer> installer);

}  // namespace qb::shell::updater
