#pragma once

#include <cstdint>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog::tokenizer {

// The special tokens placed around a single sequence: BertProcessing ("[CLS] … [SEP]") or the
// "single" template of TemplateProcessing.
class PostProcessor {
 public:
  // `section` is the file's "post_processor" value; null adds nothing.
  static Result<PostProcessor> from_json(const Json& section);

  // How many tokens `wrap` adds: truncation keeps room for them.
  std::size_t added_count() const { return prefix_.size() + suffix_.size(); }

  std::vector<std::uint32_t> wrap(const std::vector<std::uint32_t>& ids) const;

 private:
  std::vector<std::uint32_t> prefix_;
  std::vector<std::uint32_t> suffix_;
};

}  // namespace qb::catalog::tokenizer
