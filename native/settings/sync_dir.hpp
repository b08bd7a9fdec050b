#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error_texts.hpp"
#include "core/result.hpp"
#include "settings/startup_validation.hpp"

namespace qb::settings {

// The absolute path of an existing file or folder with every symbolic link and "." or ".."
// resolved, or nothing. A path holding a NUL byte, a blank path and a relative path have none:
// they would name something other than what the caller sees, or depend on the working folder.
std::optional<std::string> canonical_path(std::string_view path);

// Whether `sync_dir` names the same existing file-system object as the "syncDir" of the
// configuration file. Every failure on the way (no HOME, no or bad configuration, a path that
// does not resolve) answers false. Reads the configuration anew on each call.
bool authorize_sync_dir(std::string_view sync_dir);

// The canonical sync folder when `sync_dir` is authorised, else "unauthorized_sync_dir". Commands
// work inside the returned path, so what they touch is what was checked.
Result<std::string> authorized_sync_dir(std::string_view sync_dir);

// Checks the folder itself: blank, missing, not a folder, unreadable, unable to hold the catalog
// (a probe file cannot be created and removed inside `.qb/`), or ready. A `.qb/` made only for
// the probe is removed again.
StartupValidation validate_sync_dir(std::string_view sync_dir);

// `validate_sync_dir`, then whether the folder is the configured one. Never fails.
StartupValidation startup_validate(std::string_view sync_dir);

}  // namespace qb::settings
