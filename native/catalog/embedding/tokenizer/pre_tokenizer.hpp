#pragma once

#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog::tokenizer {

// Splits normalised text into words: BertPreTokenizer (white space dropped, each punctuation
// character a word of its own), WhitespaceSplit, or a Sequence of these.
class PreTokenizer {
 public:
  // `section` is the file's "pre_tokenizer" value; null keeps the whole text as one word.
  static Result<PreTokenizer> from_json(const Json& section);

  // Replaces `words` with views into `text`.
  void split(std::u32string_view text, std::vector<std::u32string_view>& words) const;

 private:
  enum class Step { bert, whitespace };
  static Result<void> add_steps(const Json& section, std::vector<Step>& steps);

  std::vector<Step> steps_;
};

}  // namespace qb::catalog::tokenizer
