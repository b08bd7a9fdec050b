#pragma once

#include <filesystem>
#include <optional>

namespace qb::settings {

// The error every configuration command answers when there is no home folder to keep it in.
inline constexpr const char* kCannotDetermineHomeDir = "cannot_determine_home_dir";

// $XDG_CONFIG_HOME/quillbox/config.json, or $HOME/.config/quillbox/config.json when
// XDG_CONFIG_HOME is unset, empty, relative or not valid UTF-8 (the base-directory rules; the
// window-state file follows the same folder). Without a usable HOME either there is no
// configuration file at all.
std::optional<std::filesystem::path> config_file_path();

// The sibling every write goes through before it replaces the file ("config.json.tmp").
std::filesystem::path config_temp_path(const std::filesystem::path& config_file);

}  // namespace qb::settings
