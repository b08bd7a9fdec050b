#pragma once

// Update files left behind. An update downloads into a file beside the AppImage, removed when the
// download fails or is discarded; a process that dies during the download leaves it there.

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace qb::shell::updater {

// How long an update file must have gone unwritten before it counts as left behind. A download
// in progress writes every chunk as it arrives, and the one instance that keeps a downloaded
// update waiting runs no sweep of its own; a day also stays clear of another user's instance
// started from the same image, and of a clock set back a little.
inline constexpr std::chrono::hours kStaleUpdateAge{24};

// Removes from `folder` the update files last written before `written_before`: regular files
// named exactly as `create_update_file` names them. A link under such a name stays and is never
// followed, and nothing else in the folder is touched. Answers how many it removed; a folder or
// file it cannot read or remove is passed over.
std::size_t remove_stale_update_files(const std::filesystem::path& folder,
                                      std::chrono::system_clock::time_point written_before);

// The start-up sweep beside the running AppImage: files unwritten for `kStaleUpdateAge`. Does
// nothing for any other installation.
void remove_stale_update_files_beside_running_image();

}  // namespace qb::shell::updater
