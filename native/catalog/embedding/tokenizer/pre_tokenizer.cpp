/*
 * Cuts a text into words by running the declared splitting steps one after another, each on the
 * pieces the step before it left. Words are views, so nothing is copied and the text must outlive
 * them. Nested sequences are flattened into one step list while loading.
 */
#include "catalog/embedding/tokenizer/pre_tokenizer.hpp"

#include "catalog/embedding/tokenizer/unicode_text.hpp"

namespace qb::catalog::tokenizer {
namespace {

// `start` marks the beginning of the pending word. With punctuation isolated, "red, the" gives
// "red", "," and "the": after the comma `start` is 4, so the space at 4 closes no word.
void split_piece(std::u32string_view piece, bool isolate_punctuation, std::vector<std::u32string_view>& out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char32_t c = piece[i];
    if (is_unicode_space(c)) {
      // The check keeps leading and repeated white space from producing empty words.
      if (i > start) out.push_back(piece.substr(start, i - start));
      start = i + 1;
    } else if (isolate_punctuation && is_punctuation(c)) {
      if (i > start) out.push_back(piece.substr(start, i - start));
      out.push_back(piece.substr(i, 1));
      start = i + 1;
    }
  }
  if (start < piece.size()) out.push_back(piece.substr(start));
}

}  // namespace

Result<void> PreTokenizer::add_steps(const Json& section, std::vector<Step>& steps) {
  if (section.is_null()) return {};
  if (!section.is_object() || !section.contains("type") || !section["type"].is_string()) {
    return fail("pre_tokenizer must be an object with a \"type\"");
  }
  const std::string type = section["type"].get<std::string>();
  if (type == "BertPreTokenizer") {
    steps.push_back(Step::bert);
  } else if (type == "WhitespaceSplit") {
    steps.push_back(Step::whitespace);
  } else if (type == "Sequence") {
    const auto it = section.find("pretokenizers");
    if (it == section.end() || !it->is_array())
      return fail("pre_tokenizer Sequence needs a \"pretokenizers\" list");
    for (const Json& inner : *it) {
      if (auto added = add_steps(inner, steps); !added) return added;
    }
  } else {
    return fail("unsupported pre_tokenizer type \"" + type + "\"");
  }
  return {};
}

Result<PreTokenizer> PreTokenizer::from_json(const Json& section) {
  PreTokenizer pre_tokenizer;
  if (auto added = add_steps(section, pre_tokenizer.steps_); !added) return fail(added.error());
  return pre_tokenizer;
}

void PreTokenizer::split(std::u32string_view text, std::vector<std::u32string_view>& words) const {
  words.clear();
  if (text.empty()) return;
  // The whole text is the first piece, so with no steps it stays one word, white space included.
  words.push_back(text);
  std::vector<std::u32string_view> next;
  for (Step step : steps_) {
    next.clear();
    for (std::u32string_view piece : words) split_piece(piece, step == Step::bert, next);
    // Swapping lets both lists keep their storage for the next step.
    words.swap(next);
  }
}

}  // namespace qb::catalog::tokenizer
