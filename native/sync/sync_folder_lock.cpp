#include "sync/sync_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/errno_text.hpp"

namespace qb::sync {
namespace {

// The open lock file, or the file system's text. A link planted under its name is refused.
Result<int> open_lock_file(const std::filesystem::path& sync_dir) {
  const auto path = sync_folder_lock_path(sync_dir);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail(error.message());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_text(errno));
  return fd;
}

// Whether the lock was taken; fails with the file system's text for anything but a holder.
Result<bool> try_flock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return fail(errno_text(errno));
  }
  return true;
}

}  // namespace

std::filesystem::path sync_folder_lock_path(const std::filesystem::path& sync_dir) {
  return sync_dir / ".qb" / "run.lock";
}

SyncFolderLock::SyncFolderLock(SyncFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SyncFolderLock& SyncFolderLock::operator=(SyncFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SyncFolderLock::~SyncFolderLock() {
  // Closing the last descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

Outcome<SyncFolderLock> SyncFolderLock::take(const std::filesystem::path& sync_dir) {
  return wait(sync_dir, std::chrono::milliseconds(0));
}

Outcome<SyncFolderLock> SyncFolderLock::wait(const std::filesystem::path& sync_dir,
                                             std::chrono::milliseconds patience,
                                             const CancellationToken& token) {
  // Polled rather than a blocking flock, so a cancel or the end of the patience is seen.
  constexpr std::chrono::milliseconds kPoll{50};
  auto fd = open_lock_file(sync_dir);
  if (!fd) return pipeline_failure(std::move(fd.error()));
  SyncFolderLock lock(*fd);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    auto taken = try_flock(lock.fd_);
    if (!taken) return pipeline_failure(std::move(taken.error()));
    if (*taken) return lock;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
      return pipeline_failure(std::string(kSyncFolderBusyText));
    const auto pause = std::min<std::chrono::steady_clock::duration>(kPoll, left);
    if (wait_for_cancellation(token, std::chrono::duration_cast<std::chrono::milliseconds>(pause) +
                                         std::chrono::milliseconds(1))) {
      return cancelled();
    }
  }
}

}  // namespace qb::sync
