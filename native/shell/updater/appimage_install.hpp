#pragma once

// Installing on Linux: the application runs from an AppImage, one executable file, which the
// verified new image replaces.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/temporary_file.hpp"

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

// A new private file in `folder` under a name no image has, for an update to arrive in: the
// prefix and a tag of this many lowercase hexadecimal digits.
inline constexpr std::string_view kUpdateFilePrefix = ".quillbox-update-";
inline constexpr std::size_t kUpdateFileTagDigits = 8;
Result<TemporaryFile> create_update_file(const std::filesystem::path& folder);

// Syncs the new image `file`, makes it executable and renames it over `image` (the real file when
// `image` is a symbolic link). A file made elsewhere than beside the image is first copied to a
// new one there. Nothing of the old image is lost on a failure, and the new file is removed.
Status replace_appimage(const std::filesystem::path& image, TemporaryFile file);

// Starts `image` in place of this process, with this process's arguments. Returns only on a
// failure.
Status exec_appimage(const std::filesystem::path& image);

}  // namespace qb::shell::updater
