/*
 * Turns the truncation and padding sections of a tokenizer file into settings, then applies those
 * settings to the token ids of one encoding. The from_json functions do the checking and report a
 * bad value as a failed Result. The apply functions return nothing and edit the caller's vectors
 * in place. Both sections share the same reading of "direction".
 */
#include "catalog/embedding/tokenizer/truncation_padding.hpp"

#include <string>

namespace qb::catalog::tokenizer {
namespace {

// A missing or null direction means right. A value that is not a string equals neither name, so it
// ends in the error too; `what` only names the section in that message.
Result<Side> read_side(const Json& section, const char* what) {
  const auto it = section.find("direction");
  if (it == section.end() || it->is_null() || *it == "Right") return Side::right;
  if (*it == "Left") return Side::left;
  return fail(std::string(what) + " direction must be \"Left\" or \"Right\"");
}

// Negative numbers and floats are refused, so 8 passes while -8 and 8.0 do not.
bool is_size(const Json& value) { return value.is_number_unsigned(); }

}  // namespace

Result<Truncation> Truncation::from_json(const Json& section) {
  Truncation truncation;
  if (section.is_null()) return truncation;
  if (!section.is_object()) return fail("truncation must be an object or null");
  const auto max_length = section.find("max_length");
  if (max_length == section.end() || !is_size(*max_length))
    return fail("truncation needs a non-negative \"max_length\"");
  truncation.max_length = max_length->get<std::size_t>();
  // Any other strategy, or none, is accepted without being stored: with a single text there is no
  // choice of which text to shorten.
  if (auto strategy = section.find("strategy"); strategy != section.end() && *strategy == "OnlySecond") {
    return fail("truncation strategy OnlySecond needs a pair of texts, but only single texts are encoded");
  }
  auto side = read_side(section, "truncation");
  if (!side) return fail(side.error());
  truncation.direction = *side;
  return truncation;
}

// The cap is the caller's `limit`; max_length is not consulted here.
void Truncation::apply(std::vector<std::uint32_t>& ids, std::size_t limit) const {
  if (ids.size() <= limit) return;
  if (direction == Side::right) {
    ids.resize(limit);
  } else {
    // Keeps the tail: 10 ids with a limit of 4 lose their first 6. The early return above
    // guarantees that `limit` is below the size, so the iterator stays inside the vector.
    ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(limit));
  }
}

Result<std::optional<Padding>> Padding::from_json(const Json& section) {
  if (section.is_null()) return std::optional<Padding>{};
  if (!section.is_object()) return fail("padding must be an object or null");
  Padding padding;
  const auto strategy = section.find("strategy");
  if (strategy == section.end() || *strategy == "BatchLongest") {
    padding.fixed_length.reset();
  } else if (strategy->is_object() && strategy->contains("Fixed") && is_size((*strategy)["Fixed"])) {
    padding.fixed_length = (*strategy)["Fixed"].get<std::size_t>();
  } else {
    return fail("padding strategy must be \"BatchLongest\" or {\"Fixed\": length}");
  }
  if (auto multiple = section.find("pad_to_multiple_of"); multiple != section.end() && !multiple->is_null()) {
    if (!is_size(*multiple)) return fail("pad_to_multiple_of must be a non-negative integer");
    padding.multiple = multiple->get<std::size_t>();
  }
  if (auto pad_id = section.find("pad_id"); pad_id != section.end()) {
    // Compared as 64 bits before narrowing, otherwise 4294967296 would wrap to pad id 0. Unlike
    // pad_to_multiple_of, an explicit null is an error here.
    if (!is_size(*pad_id) || pad_id->get<std::uint64_t>() > UINT32_MAX) {
      return fail("pad_id must be a 32-bit unsigned integer");
    }
    padding.pad_id = pad_id->get<std::uint32_t>();
  }
  // A length this large is a broken file, not a model: refusing it keeps a single encoding from
  // asking for gigabytes.
  if (padding.fixed_length.value_or(0) > kMaxPaddedLength || padding.multiple > kMaxPaddedLength) {
    return fail("padding length is larger than " + std::to_string(kMaxPaddedLength));
  }
  auto side = read_side(section, "padding");
  if (!side) return fail(side.error());
  padding.direction = *side;
  return std::optional<Padding>(padding);
}

void Padding::apply(std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& mask) const {
  std::size_t target = fixed_length.value_or(ids.size());
  // Rounds up to the next multiple: a fixed length of 10 with a multiple of 8 leaves 2 over, so 6
  // more gives 16. Testing for 0 first avoids a division by zero.
  if (multiple > 0 && target % multiple != 0) target += multiple - target % multiple;
  // Padding never shortens: an encoding already at or past the target stays as it is.
  if (ids.size() >= target) return;
  const std::size_t missing = target - ids.size();
  if (direction == Side::right) {
    ids.insert(ids.end(), missing, pad_id);
    // The mask gets as many zeros, at the same end, as `ids` gets pad ids, which keeps the two
    // aligned if they came in with equal lengths.
    mask.insert(mask.end(), missing, 0);
  } else {
    ids.insert(ids.begin(), missing, pad_id);
    mask.insert(mask.begin(), missing, 0);
  }
}

}  // namespace qb::catalog::tokenizer
