#pragma once

// Installing on Linux: the application runs from an AppImage, one executable file, which the
// verified new image replaces.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"

namespace qb::shell::updater {

// The running AppImage (`$APPIMAGE`, an absolute path to an existing file), or none for any
// other installation.
std::optional<std::filesystem::path> running_appimage();

// Writes `bytes` to a private temporary file beside `image`, syncs it, makes it executable and
// renames it over `image` (the real file when `image` is a symbolic link). Nothing of the old
// image is lost on a failure: the temporary file is removed.
Status replace_appimage(const std::filesystem::path& image, std::span<const std::byte> bytes);

// Starts `image` in place of this process, with this process's arguments. Returns only on a
// failure.
Status exec_appimage(const std::filesystem::path& image);

}  // namespace qb::shell::updater
