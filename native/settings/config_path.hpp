#pragma once

#include <filesystem>
#include <optional>

namespace qb::settings {

// The error every configuration command answers when there is no home folder to keep it in.
inline constexpr const char* kCannotDetermineHomeDir = "cannot_determine_home_dir";

// $HOME/.config/quillbox/config.json. Only HOME is consulted: without it, or when its value is
// not an absolute path or not valid UTF-8, there is no configuration file at all.
std::optional<std::filesystem::path> config_file_path();

// The sibling every write goes through before it replaces the file ("config.json.tmp").
std::filesystem::path config_temp_path(const std::filesystem::path& config_file);

}  // namespace qb::settings
