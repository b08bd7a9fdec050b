#include "zip/served_entries.hpp"

#include <unordered_map>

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

const ZipEntryInfo* find_served_entry(const ZipReader& reader, std::string_view path) {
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

std::vector<ServedEntry> served_entries(const ZipReader& reader) {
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

}  // namespace qb::zip
