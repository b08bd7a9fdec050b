#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog::tokenizer {

// The WordPiece model: each word becomes the longest vocabulary pieces from its start, later
// pieces carrying the continuation prefix ("##"); a word with any part outside the vocabulary,
// or longer than the per-word limit, becomes the unknown token.
class WordPiece {
 public:
  // `section` is the file's "model" value.
  static Result<WordPiece> from_json(const Json& section);

  void tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const;
  std::optional<std::uint32_t> id_of(std::string_view token) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> vocab_;
  std::string continuation_prefix_ = "##";
  std::size_t max_chars_per_word_ = 100;
  std::uint32_t unknown_id_ = 0;
};

}  // namespace qb::catalog::tokenizer
