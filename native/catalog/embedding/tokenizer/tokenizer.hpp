#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qb::catalog::tokenizer {

// Token ids of one text with the special tokens, truncation and padding of the tokenizer file;
// the mask is 1 for every real token and 0 for padding.
struct Encoding {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> attention_mask;
};

// A tokenizer read from a "tokenizer.json" description of the BERT/WordPiece family. Any other
// model type, or any part of the pipeline it does not implement, fails to load with a text that
// names it. Immutable once built: any number of threads may encode at once.
class Tokenizer {
 public:
  static Result<Tokenizer> from_json(std::string_view json_text);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  Result<Encoding> encode(std::string_view text) const;

 private:
  struct Pipeline;
  explicit Tokenizer(std::unique_ptr<const Pipeline> pipeline);

  std::unique_ptr<const Pipeline> pipeline_;
};

}  // namespace qb::catalog::tokenizer
