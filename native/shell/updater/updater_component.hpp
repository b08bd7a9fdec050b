#pragma once

// What the updater's state machine drives: a check of the release manifest, a download that
// reports each chunk and ends with the verified installer on disk, an install and a restart. The running app
// uses the release updater; tests use stand-ins.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "core/temporary_file.hpp"

namespace qb::shell::updater {

// What a successful check found: enough to download and install that version.
struct UpdateHandle {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// Why a download gave no installable image: the transfer or the signature failed, or (`refused`)
// the verified image is not one to install, such as an older release offered as a newer one.
struct DownloadFailure {
  DownloadFailure(std::string what, bool is_refusal = false) : text(std::move(what)), refused(is_refusal) {}
  std::string text;
  bool refused = false;
};

// Length of the chunk just received, and the body's announced length when there is one.
using ChunkProgress =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

class UpdaterComponent {
 public:
  virtual ~UpdaterComponent() = default;
  // A newer version than the running one, or none.
  virtual Result<std::optional<UpdateHandle>> check() = 0;
  // The whole installer in a file of its own, verified against the handle's signature and checked
  // against what the signature says it is. No file is left behind when it fails.
  virtual Expected<TemporaryFile, DownloadFailure> download(const UpdateHandle& update,
                                                            const ChunkProgress& on_chunk) = 0;
  virtual Status install(const UpdateHandle& update, TemporaryFile installer) = 0;
  // Starts the installed version in place of this process; returns only on failure.
  virtual Status restart() = 0;
};

// Obtains the updater; fails when none can be made (no public key, say).
using UpdaterSource = std::function<Result<std::shared_ptr<UpdaterComponent>>()>;

}  // namespace qb::shell::updater
