/*
 * Appends JSON text to a caller's string for the non-template value types, leaving numbers,
 * strings and documents to `json_text` and copying already written JSON unchanged.
 */
#include "core/contract.hpp"

#include <memory>
#include <utility>

namespace qb {

void write_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_json(std::string& out, std::int64_t value) { json_text::append_integer(out, value); }
void write_json(std::string& out, double value) { json_text::append_number(out, value); }
void write_json(std::string& out, const std::string& value) { json_text::append_string(out, value); }
void write_json(std::string& out, const Json& document) { json_text::append_document(out, document); }
void write_json(std::string& out, const RawJson& document) { out += document.text; }

void write_json(std::string& out, const TextListJson& texts) { out += texts.text; }

TextListJson text_list_json_of(const std::vector<std::string>& texts) {
  TextListJson list;
  // Writing appends, so the text must start empty for the result to be the list alone.
  list.text.clear();
  write_json(list.text, texts);
  return list;
}

RawJson raw_json_of(const Json& document) {
  auto text = std::make_shared<std::string>();
  json_text::append_document(*text, document);
  RawJson raw;
  raw.text = *text;
  // Moved last, because the move leaves `text` null and the line above still reads through it.
  raw.keeper = std::move(text);
  return raw;
}

}  // namespace qb
