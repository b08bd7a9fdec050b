/*
 * Sorts a path by a single stat call, whose errno on failure separates nothing being there from
 * not knowing.
 */
#include "catalog/store/file_presence.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace qb::catalog {

FilePresence file_presence(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return FilePresence::present;
  return errno == ENOENT || errno == ENOTDIR ? FilePresence::absent : FilePresence::unknown;
}

}  // namespace qb::catalog
