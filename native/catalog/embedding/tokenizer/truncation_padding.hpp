#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog::tokenizer {

enum class Side { left, right };

// How long an encoding may grow, special tokens included.
struct Truncation {
  // A file without a truncation section still never feeds the model more than this: models of
  // this family take at most 512 positions.
  static constexpr std::size_t kDefaultMaxLength = 512;

  std::size_t max_length = kDefaultMaxLength;
  Side direction = Side::right;  // which end loses tokens

  // `section` is the file's "truncation" value; null gives the default cap.
  static Result<Truncation> from_json(const Json& section);

  // Cuts `ids` to at most `limit` tokens from the configured side.
  void apply(std::vector<std::uint32_t>& ids, std::size_t limit) const;
};

// Padding of a single encoding up to a fixed length and/or a multiple of a length.
struct Padding {
  static constexpr std::size_t kMaxPaddedLength = 1 << 20;

  std::optional<std::size_t> fixed_length;  // none: pad to the encoding's own length ("BatchLongest")
  std::size_t multiple = 0;                 // 0: none
  std::uint32_t pad_id = 0;
  Side direction = Side::right;  // where the padding goes

  // `section` is the file's "padding" value; null means no padding.
  static Result<std::optional<Padding>> from_json(const Json& section);

  void apply(std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& mask) const;
};

}  // namespace qb::catalog::tokenizer
