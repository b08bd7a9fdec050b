#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "settings/app_config.hpp"

namespace qb::settings {

// Reads the configuration the lenient way: a document that is not a version-1 object with a
// string "syncDir" is no configuration (nothing), and every other field that is missing, of the
// wrong kind or out of range takes its default. Fails only with the JSON reader's message.
Result<std::optional<AppConfig>> parse_app_config(std::string_view text);

// The file's text: two-space indentation, every object's keys in ascending byte order, no final
// line feed. Values are written as given; the limits apply when the file is read again.
std::string format_app_config(const AppConfig& config);

// True when anything (a folder too) exists at the configuration path.
// Fails with "cannot_determine_home_dir" without HOME.
Result<bool> config_exists();

// The stored configuration, or nothing when there is none yet or it is not usable. Fails with
// "cannot_determine_home_dir", or with the read or JSON error's own text.
Result<std::optional<AppConfig>> read_app_config();

// Stores `config` as a private file, replacing the previous one in one step; a failed write
// leaves the previous file whole. Fails with "cannot_determine_home_dir" or the system's error.
Status write_app_config(const AppConfig& config);

}  // namespace qb::settings
