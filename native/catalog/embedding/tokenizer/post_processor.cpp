/*
 * Reduces the post_processor section to two id lists, one placed before and one after the ids of a
 * text. Both supported types end in this same form, so wrapping is plain concatenation and does
 * not need to know which type was loaded. For a template, the position of sequence A decides which
 * list a special token joins.
 */
#include "catalog/embedding/tokenizer/post_processor.hpp"

#include <string>

namespace qb::catalog::tokenizer {
namespace {

// Reads the id from a [token, id] pair such as ["[SEP]", 3]. The token must be a text but is not
// compared with the vocabulary.
Result<std::uint32_t> pair_id(const Json& section, const char* key) {
  const auto it = section.find(key);
  if (it == section.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_string() ||
      !(*it)[1].is_number_unsigned() || (*it)[1].get<std::uint64_t>() > UINT32_MAX) {
    return fail(std::string("BertProcessing needs \"") + key + "\" as [token, id]");
  }
  return (*it)[1].get<std::uint32_t>();
}

// Looks up the ids that a template's special token stands for. The list may hold several ids,
// which stay in order, or none, in which case the token adds nothing.
Result<std::vector<std::uint32_t>> special_ids(const Json& special_tokens, const std::string& name) {
  if (!special_tokens.is_object() || !special_tokens.contains(name)) {
    return fail("template uses special token \"" + name + "\" that it does not define");
  }
  const Json& entry = special_tokens[name];
  if (!entry.is_object() || !entry.contains("ids") || !entry["ids"].is_array()) {
    return fail("special token \"" + name + "\" has no \"ids\" list");
  }
  std::vector<std::uint32_t> ids;
  for (const Json& id : entry["ids"]) {
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX) {
      return fail("special token \"" + name + "\" has an id that is not a 32-bit unsigned integer");
    }
    ids.push_back(id.get<std::uint32_t>());
  }
  return ids;
}

}  // namespace

Result<PostProcessor> PostProcessor::from_json(const Json& section) {
  PostProcessor processor;
  if (section.is_null()) return processor;
  if (!section.is_object() || !section.contains("type") || !section["type"].is_string()) {
    return fail("post_processor must be an object with a \"type\"");
  }
  const std::string type = section["type"].get<std::string>();
  if (type == "BertProcessing") {
    auto cls = pair_id(section, "cls");
    if (!cls) return fail(cls.error());
    auto sep = pair_id(section, "sep");
    if (!sep) return fail(sep.error());
    processor.prefix_ = {*cls};
    processor.suffix_ = {*sep};
    return processor;
  }
  if (type != "TemplateProcessing") return fail("unsupported post_processor type \"" + type + "\"");

  const auto single = section.find("single");
  if (single == section.end() || !single->is_array())
    return fail("TemplateProcessing needs a \"single\" template");
  // When the table is missing, an empty object stands in, so a template without special tokens
  // still loads and one that uses them fails in special_ids with the token's name.
  const Json special_tokens = section.value("special_tokens", Json::object());
  bool seen_sequence = false;
  for (const Json& piece : *single) {
    if (piece.is_object() && piece.contains("Sequence")) {
      const Json& sequence = piece["Sequence"];
      // A missing "id" reads as null, which differs from "A" and is refused just like sequence B
      // or a second A.
      if (seen_sequence || !sequence.is_object() || sequence.value("id", Json()) != "A") {
        return fail("the \"single\" template must hold sequence A exactly once");
      }
      seen_sequence = true;
    } else if (piece.is_object() && piece.contains("SpecialToken") && piece["SpecialToken"].is_object() &&
               piece["SpecialToken"].contains("id") && piece["SpecialToken"]["id"].is_string()) {
      auto ids = special_ids(special_tokens, piece["SpecialToken"]["id"].get<std::string>());
      if (!ids) return fail(ids.error());
      // For the template [CLS] A [SEP] with ids 2 and 3, the prefix becomes {2} and the suffix
      // {3}.
      auto& target = seen_sequence ? processor.suffix_ : processor.prefix_;
      target.insert(target.end(), ids->begin(), ids->end());
    } else {
      return fail("the \"single\" template holds an entry that is neither a Sequence nor a SpecialToken");
    }
  }
  if (!seen_sequence) return fail("the \"single\" template must hold sequence A exactly once");
  return processor;
}

// The result is exactly added_count() longer than `ids`, which the tokenizer relies on when it
// truncates before wrapping.
std::vector<std::uint32_t> PostProcessor::wrap(const std::vector<std::uint32_t>& ids) const {
  std::vector<std::uint32_t> out;
  out.reserve(prefix_.size() + ids.size() + suffix_.size());
  out.insert(out.end(), prefix_.begin(), prefix_.end());
  out.insert(out.end(), ids.begin(), ids.end());
  out.insert(out.end(), suffix_.begin(), suffix_.end());
  return out;
}

}  // namespace qb::catalog::tokenizer
