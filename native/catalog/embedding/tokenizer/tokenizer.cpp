/*
 * Loads the sections of a tokenizer description into one immutable pipeline and turns texts into
 * token ids with it. Encoding looks for added tokens twice, first in the raw text and then in each
 * normalised stretch between those matches; what remains is split into words for the WordPiece
 * model. The collected ids are truncated, wrapped in the special tokens and padded, in that order.
 * Loading checks that the special tokens fit the length limit, and encoding depends on that check.
 */
#include "catalog/embedding/tokenizer/tokenizer.hpp"

#include <optional>
#include <string>

#include "catalog/embedding/tokenizer/added_tokens.hpp"
#include "catalog/embedding/tokenizer/normalizer.hpp"
#include "catalog/embedding/tokenizer/post_processor.hpp"
#include "catalog/embedding/tokenizer/pre_tokenizer.hpp"
#include "catalog/embedding/tokenizer/truncation_padding.hpp"
#include "catalog/embedding/tokenizer/unicode_text.hpp"
#include "catalog/embedding/tokenizer/wordpiece.hpp"
#include "core/json.hpp"

namespace qb::catalog::tokenizer {

// Held through a pointer to const, so encoding cannot change it and threads can share it.
struct Tokenizer::Pipeline {
  Normalizer normalizer;
  AddedTokens added_tokens;
  PreTokenizer pre_tokenizer;
  WordPiece model;
  PostProcessor post_processor;
  Truncation truncation;
  std::optional<Padding> padding;

  void encode_plain(std::u32string_view raw, std::vector<std::uint32_t>& ids) const;
};

namespace {

// Makes a missing section and an explicit null look the same to the loaders. The reference points
// into `document` or to the static null, so `document` must outlive it.
const Json& member(const Json& document, const char* key) {
  static const Json null_value;
  const auto it = document.find(key);
  return it == document.end() ? null_value : *it;
}

template <class T>
Result<T> with_context(Result<T> result, const char* section) {
  if (!result) return fail(std::string(section) + ": " + result.error());
  return result;
}

}  // namespace

// The special members are defined here because destroying the unique_ptr needs the complete
// Pipeline type, which the header only declares. A moved-from tokenizer holds no pipeline and must
// not encode.
Tokenizer::Tokenizer(std::unique_ptr<const Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::from_json(std::string_view json_text) {
  auto document = parse_json(json_text);
  if (!document) return fail("invalid JSON: " + document.error());
  if (!document->is_object()) return fail("the tokenizer description is not a JSON object");

  // The model first: a tokenizer of another family is named as such, whatever else it holds.
  auto model = with_context(WordPiece::from_json(member(*document, "model")), "model");
  if (!model) return fail(model.error());
  auto normalizer = with_context(Normalizer::from_json(member(*document, "normalizer")), "normalizer");
  if (!normalizer) return fail(normalizer.error());
  // Needs the finished normalizer, as the patterns for normalised text pass through it.
  auto added =
      with_context(AddedTokens::from_json(member(*document, "added_tokens"), *normalizer), "added_tokens");
  if (!added) return fail(added.error());
  auto pre_tokenizer =
      with_context(PreTokenizer::from_json(member(*document, "pre_tokenizer")), "pre_tokenizer");
  if (!pre_tokenizer) return fail(pre_tokenizer.error());
  auto post_processor =
      with_context(PostProcessor::from_json(member(*document, "post_processor")), "post_processor");
  if (!post_processor) return fail(post_processor.error());
  auto truncation = with_context(Truncation::from_json(member(*document, "truncation")), "truncation");
  if (!truncation) return fail(truncation.error());
  // Keeps the unsigned subtraction in encode from wrapping around. Equality is allowed and leaves
  // room for the special tokens alone.
  if (truncation->max_length < post_processor->added_count()) {
    return fail("truncation: max_length " + std::to_string(truncation->max_length) +
                " leaves no room for the " + std::to_string(post_processor->added_count()) +
                " special tokens");
  }
  auto padding = with_context(Padding::from_json(member(*document, "padding")), "padding");
  if (!padding) return fail(padding.error());

  return Tokenizer(std::make_unique<const Pipeline>(
      Pipeline{std::move(*normalizer), std::move(*added), std::move(*pre_tokenizer), std::move(*model),
               std::move(*post_processor), *truncation, *padding}));
}

void Tokenizer::Pipeline::encode_plain(std::u32string_view raw, std::vector<std::uint32_t>& ids) const {
  // The words below are views into this string, so it has to live until the loop ends.
  const std::u32string normalized = normalizer.apply(std::u32string(raw));
  std::vector<std::u32string_view> words;
  std::string word_utf8;
  for (const Segment& segment : added_tokens.split(normalized, /*raw=*/false)) {
    if (segment.id) {
      ids.push_back(*segment.id);
      continue;
    }
    pre_tokenizer.split(std::u32string_view(normalized).substr(segment.begin, segment.end - segment.begin),
                        words);
    for (std::u32string_view word : words) {
      word_utf8.clear();
      for (char32_t c : word) append_utf8(word_utf8, c);
      model.tokenize(word_utf8, ids);
    }
  }
}

Result<Encoding> Tokenizer::encode(std::string_view text) const {
  const Pipeline& p = *pipeline_;
  const std::u32string decoded = decode_utf8(text);
  std::vector<std::uint32_t> ids;
  // Raw tokens are found before normalising, since lowercasing would turn "[MASK]" into "[mask]"
  // and the match would be lost.
  for (const Segment& segment : p.added_tokens.split(decoded, /*raw=*/true)) {
    if (segment.id) {
      ids.push_back(*segment.id);
    } else {
      p.encode_plain(std::u32string_view(decoded).substr(segment.begin, segment.end - segment.begin), ids);
    }
  }
  // Truncating before wrapping means the special tokens are never cut off: with a limit of 5 and
  // two of them, 3 ids of the text stay.
  p.truncation.apply(ids, p.truncation.max_length - p.post_processor.added_count());
  Encoding encoding;
  encoding.ids = p.post_processor.wrap(ids);
  // The ids present so far are real tokens; padding adds its own entries to both lists.
  encoding.attention_mask.assign(encoding.ids.size(), 1);
  if (p.padding) p.padding->apply(encoding.ids, encoding.attention_mask);
  return encoding;
}

}  // namespace qb::catalog::tokenizer
