/*
 * Loads a WordPiece vocabulary and splits words into its ids by greedy longest match. Loading
 * fails unless the unknown token has an id, so tokenize can fall back on that id and needs no
 * error path. Each candidate piece is looked up through id_of, and results are appended to the
 * caller's vector, leaving earlier ids alone.
 */
#include "catalog/embedding/tokenizer/wordpiece.hpp"

namespace qb::catalog::tokenizer {
namespace {

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    // Continuation bytes have the form 10xxxxxx; skipping them counts characters, so a two-byte
    // "é" counts once.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Start of the last character of a non-empty UTF-8 text.
std::size_t last_char_start(std::string_view text) {
  // An empty text would wrap this index around, hence the precondition.
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

Result<WordPiece> WordPiece::from_json(const Json& section) {
  if (!section.is_object()) return fail("model must be an object");
  const auto type = section.find("type");
  if (type == section.end() || !type->is_string()) return fail("model has no \"type\"");
  if (*type != "WordPiece") {
    return fail("unsupported model type \"" + type->get<std::string>() + "\": only WordPiece is supported");
  }
  WordPiece model;
  const auto vocab = section.find("vocab");
  if (vocab == section.end() || !vocab->is_object()) return fail("WordPiece model has no \"vocab\" object");
  model.vocab_.reserve(vocab->size());
  for (const auto& [token, id] : vocab->items()) {
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX) {
      return fail("vocabulary id of \"" + token + "\" is not a 32-bit unsigned integer");
    }
    model.vocab_.emplace(token, id.get<std::uint32_t>());
  }
  std::string unknown = "[UNK]";
  if (auto it = section.find("unk_token"); it != section.end() && it->is_string())
    unknown = it->get<std::string>();
  if (auto it = section.find("continuing_subword_prefix"); it != section.end() && it->is_string()) {
    model.continuation_prefix_ = it->get<std::string>();
  }
  if (auto it = section.find("max_input_chars_per_word"); it != section.end() && it->is_number_unsigned()) {
    model.max_chars_per_word_ = it->get<std::size_t>();
  }
  // Looked up only after the vocabulary is filled and any "unk_token" has replaced the default.
  const auto unknown_id = model.id_of(unknown);
  if (!unknown_id) return fail("unknown token \"" + unknown + "\" is not in the vocabulary");
  model.unknown_id_ = *unknown_id;
  return model;
}

std::optional<std::uint32_t> WordPiece::id_of(std::string_view token) const {
  // The transparent hash and comparison let a string_view be looked up without building a string.
  const auto it = vocab_.find(token);
  if (it == vocab_.end()) return std::nullopt;
  return it->second;
}

void WordPiece::tokenize(std::string_view word, std::vector<std::uint32_t>& ids) const {
  if (word.empty()) return;
  if (count_chars(word) > max_chars_per_word_) {
    ids.push_back(unknown_id_);
    return;
  }
  // Marks where this word's ids begin, so that a failure further on can take back just those.
  const std::size_t first_piece = ids.size();
  std::string candidate;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t end = word.size();
    std::optional<std::uint32_t> found;
    // Tries the whole remainder first, then drops one character at a time. With "play" and "##ing"
    // as the only matching pieces, "playing" shrinks to "play", and the next round finds "##ing"
    // at once.
    while (end > start) {
      candidate.clear();
      if (start > 0) candidate += continuation_prefix_;
      candidate.append(word.substr(start, end - start));
      found = id_of(candidate);
      if (found) break;
      // Steps back by a whole character, so a candidate never ends inside a multi-byte sequence of
      // well-formed text.
      end = start + last_char_start(word.substr(start, end - start));
    }
    if (!found) {
      // No prefix of the remainder matched, so the pieces already found are dropped too: the word
      // gives one unknown id, not a partial split.
      ids.resize(first_piece);
      ids.push_back(unknown_id_);
      return;
    }
    ids.push_back(*found);
    start = end;
  }
}

}  // namespace qb::catalog::tokenizer
