#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb::catalog {

// Most characters (Unicode scalar values) a path segment keeps.
inline constexpr std::size_t kMaxSegmentChars = 160;
// Most bytes a segment keeps: the limit of a file name on Linux file systems.
inline constexpr std::size_t kMaxSegmentBytes = 255;

// Makes a name from the service safe as one path segment: never empty, no path separator, no
// control character, no leading dot, white space runs collapsed, at most 160 characters.
std::string sanitize_path_segment(std::string_view name);

// A file name with a usable extension: the trimmed name when it ends in "." and 2 to 8 ASCII
// letters or digits, else the name with ".zip" added; "download.zip" for a blank name.
std::string downloadable_file_name(std::string_view file_name);

// Where a downloadable file belongs: sync folder / producer / pack / file, each segment
// sanitised. None when the result would not lie below the sync folder.
std::optional<std::filesystem::path> downloadable_local_path(const std::filesystem::path& sync_dir,
                                                             std::string_view producer, std::string_view pack,
                                                             std::string_view file_name);

}  // namespace qb::catalog
