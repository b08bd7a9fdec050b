#pragma once

// One writing run per sync folder, across processes: sync, refresh, reconciliation and the
// back-fill of archive listings each hold an exclusive `flock` on `.qb/run.lock` while they
// write. Two runs of one folder would otherwise download into one target at once, and a run of
// one process cannot see the other's plan. The lock belongs to the open file, so it also keeps
// two runs of one process apart, and it ends with the process however that ends.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/cancellation.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"

namespace qb::sync {

// How long a run waits for the folder while another run writes it: long enough for a back-fill
// or reconciliation of this app to end; a run of another process lasts longer, and the user is
// told rather than kept waiting.
inline constexpr std::chrono::milliseconds kFolderPatience{10'000};

// The failure of a run that finds its folder taken.
inline constexpr std::string_view kSyncFolderBusyText = "another run is using this sync folder";

// The lock file, inside the catalog's folder.
std::filesystem::path sync_folder_lock_path(const std::filesystem::path& sync_dir);

// Holds the lock until destroyed.
class SyncFolderLock {
 public:
  SyncFolderLock(SyncFolderLock&& other) noexcept;
  SyncFolderLock& operator=(SyncFolderLock&& other) noexcept;
  SyncFolderLock(const SyncFolderLock&) = delete;
  SyncFolderLock& operator=(const SyncFolderLock&) = delete;
  ~SyncFolderLock();

  // Takes the lock at once, or fails with `kSyncFolderBusyText` (or the file system's text when
  // the lock file cannot be opened).
  [[nodiscard]] static Outcome<SyncFolderLock> take(const std::filesystem::path& sync_dir);
  // Waits for the lock up to `patience`, then fails as `take` does; cancelled as soon as the
  // token is cancelled.
  [[nodiscard]] static Outcome<SyncFolderLock> wait(const std::filesystem::path& sync_dir,
                                                    std::chrono::milliseconds patience,
                                                    const CancellationToken& token = {});

 private:
  explicit SyncFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qb::sync
