#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace qb::settings {

// Creates `folder` and every missing folder above it, each readable by the owner only, and
// narrows `folder` itself to 0700 when it already existed. Fails with the system's error text.
Status create_private_folder(const std::filesystem::path& folder);

// Replaces `target` with `text` so that readers only ever see the old or the new content: the
// text goes to `temp` (created 0600 or cut to nothing, never through a symbolic link), is flushed
// to disk, and is then renamed over `target`. On failure `target` is untouched and a temporary
// file this call wrote is removed. Fails with the system's error text.
Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                               std::string_view text);

}  // namespace qb::settings
