#pragma once

#include <filesystem>

namespace qb::catalog {

// What a look-up of a path tells about it. `unknown` is a look-up that failed for another reason
// than nothing being there (a folder on the way that cannot be looked into, a failing disk): it
// says nothing about the file, so a record of it must not be dropped on its account.
enum class FilePresence { present, absent, unknown };

// Looks the path up following links, as a file manager would open it: a link whose target is
// missing is absent, and so is a path below a file.
FilePresence file_presence(const std::filesystem::path& path);

}  // namespace qb::catalog
