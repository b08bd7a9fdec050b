#include "settings/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "settings/file_descriptor.hpp"

namespace qb::settings {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

qb::Status os_failure(int error) { return fail(std::system_category().message(error)); }

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder; the new file is
// already in place then, so that is not worth failing the write for.
void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

Status create_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (::mkdir(partial.c_str(), kPrivateFolderMode) == 0) continue;
    if (errno != EEXIST) return os_failure(errno);
    struct stat info {};
    if (::stat(partial.c_str(), &info) != 0) return os_failure(errno);
    if (!S_ISDIR(info.st_mode)) return os_failure(ENOTDIR);
  }
  // A folder made earlier with looser rights is ours to narrow; one we do not own stays as it is
  // and the file inside is private all the same.
  ::chmod(folder.c_str(), kPrivateFolderMode);
  return {};
}

Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                               std::string_view text) {
  FileDescriptor fd(::open(temp.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                           kPrivateFileMode));
  if (fd.get() < 0) return os_failure(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
  if (!S_ISREG(info.st_mode)) return fail(temp.filename().string() + " is not a regular file");
  // From here the temporary file is a regular file of ours: a failure removes it, so nothing is
  // left behind beside the untouched target.
  auto written = [&]() -> Status {
    // A leftover temporary file keeps its old mode through O_TRUNC.
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) return os_failure(errno);
    if (auto all = write_all(fd.get(), text); !all) return all;
    if (::fsync(fd.get()) != 0) return os_failure(errno);
    if (fd.close() != 0) return os_failure(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return os_failure(errno);
    return {};
  }();
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  sync_folder(target.parent_path());
  return {};
}

}  // namespace qb::settings
