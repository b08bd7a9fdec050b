/*
 * Sweeps a folder for update files that a dead process left behind. A file goes only if its name,
 * its type and its last write all qualify, and anything that fails a step is skipped without an
 * error. The start-up entry point finds the folder from the running image and hands it to the
 * general sweep with a cut-off in the past.
 */
#include "shell/updater/stale_update_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "shell/updater/appimage_install.hpp"

namespace qb::shell::updater {
namespace {

bool is_update_file_name(std::string_view name) {
  if (!name.starts_with(kUpdateFilePrefix)) return false;
  const std::string_view tag = name.substr(kUpdateFilePrefix.size());
  // The exact length and lowercase hex digits keep near misses such as "0123ABCD" or a name with
  // ".part" appended.
  return tag.size() == kUpdateFileTagDigits &&
         std::ranges::all_of(tag, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::chrono::system_clock::time_point last_written(const struct stat& info) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

std::size_t remove_stale_update_files(const std::filesystem::path& folder,
                                      std::chrono::system_clock::time_point written_before) {
  // Every look and removal goes through the folder opened once, so a folder swapped for a link
  // meanwhile is never the one swept.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(entries)) {
    if (!is_update_file_name(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The comparison is strict about age: a file written exactly at the cut-off stays.
    if (!S_ISREG(info.st_mode) || last_written(info) >= written_before) continue;
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(entries);
  return removed;
}

void remove_stale_update_files_beside_running_image() {
  const auto image = running_appimage();
  if (!image) return;
  std::error_code ec;
  // Resolving links first gives the folder that holds the real image, and a path whose last part
  // is no link, which O_NOFOLLOW would refuse to open.
  const auto target = std::filesystem::canonical(*image, ec);
  if (ec) return;
  (void)remove_stale_update_files(target.parent_path(), std::chrono::system_clock::now() - kStaleUpdateAge);
}

}  // namespace qb::shell::updater
