/*
 * Builds two lookup tables from the added-token list, one for raw and one for normalised text, and
 * cuts a text into matched tokens and the plain stretches between them. Loading decodes, where
 * asked normalises, and sorts the patterns by length; splitting relies on that order and takes the
 * first pattern that fits at a position. The segments come out in text order and cover the text
 * without gap or overlap.
 */
#include "catalog/embedding/tokenizer/added_tokens.hpp"

#include <algorithm>

#include "catalog/embedding/tokenizer/section_flag.hpp"
#include "catalog/embedding/tokenizer/unicode_text.hpp"

namespace qb::catalog::tokenizer {

Result<AddedTokens> AddedTokens::from_json(const Json& section, const Normalizer& normalizer) {
  AddedTokens tokens;
  if (section.is_null()) return tokens;
  if (!section.is_array()) return fail("added_tokens must be a list");
  for (const Json& entry : section) {
    if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_string() ||
        !entry.contains("id") || !entry["id"].is_number_unsigned() ||
        entry["id"].get<std::uint64_t>() > UINT32_MAX) {
      return fail("added token needs a \"content\" text and a 32-bit unsigned \"id\"");
    }
    const std::string content = entry["content"].get<std::string>();
    const auto id = entry["id"].get<std::uint32_t>();
    const bool special = section_flag(entry, "special", false);
    // Without an explicit setting, a special token is looked for in the raw text and an ordinary
    // one in the normalised text.
    const bool normalized = section_flag(entry, "normalized", !special);
    Token token{decode_utf8(content), id, section_flag(entry, "single_word", false),
                section_flag(entry, "lstrip", false), section_flag(entry, "rstrip", false)};
    if (normalized) token.pattern = normalizer.apply(std::move(token.pattern));
    // An empty pattern would match everywhere.
    if (token.pattern.empty()) continue;
    tokens.by_first_char_[normalized ? 0 : 1][token.pattern.front()].push_back(std::move(token));
  }
  for (auto& kind : tokens.by_first_char_) {
    for (auto& [first, list] : kind) {
      // The sort is stable, so of two equal patterns the one listed first in the file wins.
      std::stable_sort(list.begin(), list.end(),
                       [](const Token& a, const Token& b) { return a.pattern.size() > b.pattern.size(); });
    }
  }
  return tokens;
}

std::vector<Segment> AddedTokens::split(std::u32string_view text, bool raw) const {
  const auto& index = by_first_char_[raw ? 1 : 0];
  std::vector<Segment> segments;
  std::size_t done = 0;  // end of the last segment emitted
  std::size_t pos = 0;   // where the search for the next match starts
  while (!index.empty() && pos < text.size()) {
    const auto candidates = index.find(text[pos]);
    const Token* match = nullptr;
    if (candidates != index.end()) {
      for (const Token& token : candidates->second) {
        if (text.substr(pos).starts_with(token.pattern)) {
          match = &token;
          break;
        }
      }
    }
    if (match == nullptr) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    std::size_t stop = pos + match->pattern.size();
    // The search moves on before the word test, so a rejected match is passed over whole: with
    // "orc" as a single word, "orcs" resumes at index 3 and ends up as one plain segment.
    pos = stop;
    if (match->single_word) {
      const bool free_before = start == 0 || !is_word_character(text[start - 1]);
      const bool free_after = stop == text.size() || !is_word_character(text[stop]);
      if (!free_before || !free_after) continue;
    }
    // Going back stops at `done`, so a token never takes characters that an earlier segment
    // already holds. In "red  <d>  the" a token that strips both sides grows from 5..8 to 3..10.
    if (match->lstrip) {
      while (start > done && is_unicode_space(text[start - 1])) --start;
    }
    if (match->rstrip) {
      while (stop < text.size() && is_unicode_space(text[stop])) ++stop;
      pos = stop;
    }
    if (start > done) segments.push_back({done, start, std::nullopt});
    segments.push_back({start, stop, match->id});
    done = stop;
  }
  if (done < text.size()) segments.push_back({done, text.size(), std::nullopt});
  return segments;
}

}  // namespace qb::catalog::tokenizer
