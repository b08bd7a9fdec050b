#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archives/file_opener.hpp"
#include "core/result.hpp"

namespace qb::archives {

// Opens a synced or extracted file with its default application. Library files come from the
// internet, so only an existing regular file or folder whose real path lies inside the
// configured sync folder (`sync_folder`, canonical; none when there is no configured folder)
// is opened, and never a ".desktop" file or a file with an execute bit: anything else fails
// with "unauthorized_path". A failure of the opener: "open_file: {}".
Status open_file(const std::string& path, const std::optional<std::filesystem::path>& sync_folder,
                 FileOpener& opener);

}  // namespace qb::archives
