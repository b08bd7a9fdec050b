#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qb::catalog {

// Groups of interchangeable words, each word exactly as the file stores it (case, spaces and
// repeats kept). Read-only once loaded, so any thread may read it without locking.
struct SynonymMap {
  std::vector<std::vector<std::string>> groups;

  bool empty() const { return groups.empty(); }
  friend bool operator==(const SynonymMap&, const SynonymMap&) = default;
};

// Reads "synonym_map.json" from the models folder: a JSON array of arrays of strings. A missing,
// unreadable or malformed file gives the empty map, silently.
SynonymMap load_synonym_map(const std::filesystem::path& models_folder);

// Parses the contents of a synonym file; anything but an array of arrays of strings (a leading
// byte-order mark included) gives the empty map.
SynonymMap parse_synonym_map(std::string_view text);

// Every word of every group one of whose words occurs in `text` as a whole word (case-insensitive,
// an optional trailing "s" allowed), sorted byte-wise, without repeats.
std::vector<std::string> expand_synonyms(const SynonymMap& map, std::string_view text);

}  // namespace qb::catalog
