#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/embedding/tokenizer/normalizer.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog::tokenizer {

// A stretch of text: either an added token (with its id) or plain text for the model.
struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::optional<std::uint32_t> id;
};

// Tokens the file adds beside the model's vocabulary ("[CLS]", "[MASK]", …). They are found in
// the text before the model sees it: tokens marked "normalized": false in the raw text, the others
// in the normalised text, each match leftmost and then longest.
class AddedTokens {
 public:
  // `section` is the file's "added_tokens" value (absent or null means none). Tokens that match
  // normalised text are normalised with `normalizer` first, as the file's own tooling does.
  static Result<AddedTokens> from_json(const Json& section, const Normalizer& normalizer);

  // Splits `text` at the added tokens of one kind (raw: "normalized" false; else true).
  std::vector<Segment> split(std::u32string_view text, bool raw) const;

 private:
  struct Token {
    std::u32string pattern;
    std::uint32_t id = 0;
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
  };
  // Per kind (0 normalised, 1 raw), by first character, longest pattern first.
  std::unordered_map<char32_t, std::vector<Token>> by_first_char_[2];
};

}  // namespace qb::catalog::tokenizer
