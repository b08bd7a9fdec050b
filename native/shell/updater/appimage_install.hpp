#pragma once

// Installing on Linux: the application runs from an AppImage, one executable file, which the
// verified new image replaces.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::shell::updater {

// What tells which AppImage, if any, this process runs from.
struct ProcessImageFacts {
  std::filesystem::path executable;  // what /proc/self/exe names
  std::string mountinfo;             // the text of /proc/self/mountinfo
  // What /proc/<pid>/exe names for each child process.
  std::vector<std::filesystem::path> child_executables;
};
ProcessImageFacts this_process_facts();

// Whether `image` is the AppImage this process runs from. `$APPIMAGE` alone proves nothing: a
// process started from another AppImage's process tree inherits that image's. So our executable
// must lie on a FUSE mount, and that mount must be the image's: the AppImage runtime serving it
// from our child process runs the image file itself (the same device and inode), or the mount
// names the image as its source (the same file) or its type ("fuse.<image file name>").
bool is_running_image(const std::filesystem::path& image, const ProcessImageFacts& facts);

// The running AppImage: `$APPIMAGE` when it is an absolute path to a regular file that is the
// image this process runs from; none for any other installation.
std::optional<std::filesystem::path> running_appimage();

// Writes `bytes` to a private temporary file beside `image`, syncs it, makes it executable and
// renames it over `image` (the real file when `image` is a symbolic link). Nothing of the old
// image is lost on a failure: the temporary file is removed.
Status replace_appimage(const std::filesystem::path& image, std::span<const std::byte> bytes);

// Starts `image` in place of this process, with this process's arguments. Returns only on a
// failure.
Status exec_appimage(const std::filesystem::path& image);

}  // namespace qb::shell::updater
