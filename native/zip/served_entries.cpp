#include "zip/served_entries.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/utf8.hpp"

namespace qb::zip {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string> served_entry_path(std::string_view stored_name) {
  if (stored_name.empty() || is_separator(stored_name.back())) return std::nullopt;
  if (stored_name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text = encode_utf8(decode_utf8(stored_name));
  std::string path;
  path.reserve(text.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view part(text.data() + start, end - start);
    if (part == "..") return std::nullopt;
    if (part.size() > kMaxServedComponentBytes) return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!path.empty()) path += '/';
      path += part;
    }
    start = end + 1;
  }
  if (path.empty()) return std::nullopt;
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return std::nullopt;
  return path;
}

namespace {

// The file the lookup finds for `path`, folders of the same path not yet weighed.
const ZipEntryInfo* find_entry_by_path(const ZipReader& reader, std::string_view path) {
  for (const auto& entry : reader.entries()) {
    if (!entry.directory && entry.name == path) return &entry;
  }
  // Names stored with "\", "." or doubled separators reach the page in the listing's form.
  for (const auto& entry : reader.entries()) {
    if (entry.directory) continue;
    if (const auto served = served_entry_path(entry.name); served && *served == path) return &entry;
  }
  return nullptr;
}

// Every path that is a folder of a served path: each proper prefix that ends before a "/".
// The views point into `served`, which must outlive the set unchanged.
std::unordered_set<std::string_view> folders_of(const std::vector<ServedEntry>& served) {
  std::unordered_set<std::string_view> folders;
  for (const auto& file : served) {
    const std::string_view path = file.path;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }
  return folders;
}

// The served files, before files that share their path with a folder are left out.
std::vector<ServedEntry> served_files(const ZipReader& reader) {
  const auto& entries = reader.entries();
  // Each path's entry by the lookup's own precedence: a name stored exactly as the path first,
  // then the first entry whose served path it is.
  std::unordered_map<std::string, const ZipEntryInfo*> exact;
  std::unordered_map<std::string, const ZipEntryInfo*> first;
  std::vector<std::optional<std::string>> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries) {
    paths.push_back(entry.directory ? std::nullopt : served_entry_path(entry.name));
    if (!paths.back()) continue;
    first.try_emplace(*paths.back(), &entry);
    if (entry.name == *paths.back()) exact.try_emplace(entry.name, &entry);
  }
  std::vector<ServedEntry> served;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!paths[i]) continue;
    const auto found = exact.find(*paths[i]);
    const ZipEntryInfo* serving = found != exact.end() ? found->second : first.at(*paths[i]);
    if (serving != &entries[i] || serving->encrypted) continue;
    served.push_back({std::move(*paths[i]), serving});
  }
  return served;
}

}  // namespace

bool is_served_folder(const ZipReader& reader, std::string_view path) {
  // Most archives store nothing below the path: the listing is built only when something might be.
  bool below = false;
  for (const auto& entry : reader.entries()) {
    if (entry.directory) continue;
    const auto served = served_entry_path(entry.name);
    if (served && served->size() > path.size() && served->starts_with(path) &&
        (*served)[path.size()] == '/') {
      below = true;
      break;
    }
  }
  if (!below) return false;
  const auto served = served_files(reader);
  return folders_of(served).contains(path);
}

const ZipEntryInfo* find_served_entry(const ZipReader& reader, std::string_view path) {
  const ZipEntryInfo* found = find_entry_by_path(reader, path);
  return found && !is_served_folder(reader, path) ? found : nullptr;
}

std::vector<ServedEntry> served_entries(const ZipReader& reader) {
  auto served = served_files(reader);
  std::vector<bool> keep(served.size(), true);
  bool any_dropped = false;
  {
    const auto folders = folders_of(served);
    for (std::size_t i = 0; i < served.size(); ++i) {
      keep[i] = !folders.contains(served[i].path);
      any_dropped |= !keep[i];
    }
  }
  if (!any_dropped) return served;
  std::vector<ServedEntry> files;
  files.reserve(served.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    if (keep[i]) files.push_back(std::move(served[i]));
  }
  return files;
}

}  // namespace qb::zip
