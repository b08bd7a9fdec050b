/*
 * Turns an entry path into its lookup name by refusing first and joining after. The order decides
 * the message: "/../x" is reported as absolute, not as traversal.
 */
#include "archives/entry_path.hpp"

#include <vector>

namespace qb::archives {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps empty parts: "a//b/" gives "a", "", "b" and "", and an empty path gives one empty part.
// The loop runs to `path.size()` so that the last part is added too.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string quoted_failure(std::string_view prefix, std::string_view path) {
  return std::string(prefix) + std::string(path);
}

}  // namespace

Result<std::string> entry_lookup_name(std::string_view entry_path) {
  // A NUL byte would cut the name short in every system call: it names something else.
  const bool absolute = (!entry_path.empty() && is_separator(entry_path.front())) ||
                        (entry_path.size() >= 2 && is_ascii_letter(entry_path[0]) && entry_path[1] == ':') ||
                        entry_path.find('\0') != std::string_view::npos;
  if (absolute) return fail(quoted_failure("absolute zip entry path rejected: ", entry_path));

  const auto parts = components(entry_path);
  // Any ".." is refused, never resolved, even where it would stay inside, as in "a/../b".
  for (std::string_view part : parts) {
    if (part == "..") return fail(quoted_failure("path traversal in zip entry rejected: ", entry_path));
  }
  std::string lookup;
  for (std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    // Counts bytes of one component, not of the whole path; exactly 255 still passes.
    if (part.size() > kMaxEntryNameBytes)
      return fail(quoted_failure("zip entry name too long: ", entry_path));
    if (!lookup.empty()) lookup += '/';
    lookup += part;
  }
  if (lookup.empty()) return fail(quoted_failure("empty zip entry path rejected: ", entry_path));
  return lookup;
}

}  // namespace qb::archives
