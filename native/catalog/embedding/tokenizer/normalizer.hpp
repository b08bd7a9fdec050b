#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog::tokenizer {

// The text normalisation a tokenizer file declares, as an ordered list of steps. BertNormalizer
// is the usual one; plain lowercase, accent stripping, Unicode normal forms and sequences of
// these are understood too.
class Normalizer {
 public:
  // `section` is the file's "normalizer" value; null means no normalisation.
  static Result<Normalizer> from_json(const Json& section);

  std::u32string apply(std::u32string text) const;

 private:
  enum class Step { clean_text, space_cjk, nfd, nfc, nfkd, nfkc, drop_nonspacing_marks, lowercase };
  static Result<void> add_steps(const Json& section, std::vector<Step>& steps);

  std::vector<Step> steps_;
};

}  // namespace qb::catalog::tokenizer
