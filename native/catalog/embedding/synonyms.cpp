/*
 * Loads groups of synonyms from JSON and finds the groups that a text mentions. load_synonym_map()
 * reads the file and leaves the checking to parse_synonym_map(); expand_synonyms() then compares
 * lowercased copies of text and words but returns the words as stored.
 */
#include "catalog/embedding/synonyms.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "catalog/embedding/tags.hpp"
#include "core/json.hpp"

namespace qb::catalog {
namespace {

// Other characters, digits and "/" among them, count as part of a word, so "dragon/resin" does not
// contain the word "dragon".
bool is_boundary(char c) {
  switch (c) {
    case ' ':
    case '(':
    case ')':
    case ',':
    case '-':
    case '.':
    case '_':
      return true;
    default:
      return false;
  }
}

// Whether `word` occurs in `text` with a boundary before it and, after at most one "s", a boundary
// or the end of the text after it.
bool occurs_as_word(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  // The bound lets an empty word be tried at the very end of the text, so it matches an empty
  // text.
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (text.compare(i, word.size(), word) != 0) continue;
    if (i > 0 && !is_boundary(text[i - 1])) continue;
    std::size_t j = i + word.size();
    // Skips a single "s": in "dragonss" the second one is left and is no boundary, so the search
    // goes on.
    if (j < text.size() && text[j] == 's') ++j;
    if (j == text.size() || is_boundary(text[j])) return true;
  }
  return false;
}

}  // namespace

SynonymMap parse_synonym_map(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return {};
  Result<Json> parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  SynonymMap map;
  map.groups.reserve(parsed->size());
  for (const Json& group : *parsed) {
    if (!group.is_array()) return {};
    std::vector<std::string> words;
    words.reserve(group.size());
    for (const Json& word : group) {
      if (!word.is_string()) return {};
      words.push_back(word.get<std::string>());
    }
    map.groups.push_back(std::move(words));
  }
  return map;
}

SynonymMap load_synonym_map(const std::filesystem::path& models_folder) {
  std::ifstream file(models_folder / "synonym_map.json", std::ios::binary);
  if (!file) return {};
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return {};
  return parse_synonym_map(contents.view());
}

std::vector<std::string> expand_synonyms(const SynonymMap& map, std::string_view text) {
  std::vector<std::string> result;
  if (map.empty()) return result;
  // Lowercased once here, as it is compared with the words of all groups.
  const std::string lowered = lowercase_text(text);
  for (const auto& group : map.groups) {
    const bool matches = std::any_of(group.begin(), group.end(), [&](const std::string& word) {
      return occurs_as_word(lowered, lowercase_text(word));
    });
    if (matches) result.insert(result.end(), group.begin(), group.end());
  }
  // std::unique drops only neighbouring repeats, so the sort must come first. Uppercase sorts
  // before lowercase, which puts "Goblin" ahead of "goblin".
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

}  // namespace qb::catalog
