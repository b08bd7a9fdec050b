/*
 * Builds full-text queries from the words of a search text, as typed or as quoted phrases; a text
 * without words gives an empty query.
 */
#include "catalog/search/fts_query.hpp"

#include "catalog/search/search_text.hpp"

namespace qb::catalog {
namespace {

void append_quoted(std::string& out, std::string_view word) {
  out += '"';
  for (char c : word) {
    // A double quote inside a phrase is written twice.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string fts_query_text(std::string_view search_text) {
  std::string query;
  for (std::string_view word : split_unicode_whitespace(search_text)) {
    if (!query.empty()) query += ' ';
    query += word;
  }
  if (!query.empty()) query += '*';
  return query;
}

std::string quoted_fts_query_text(std::string_view search_text) {
  std::string query;
  for (std::string_view word : split_unicode_whitespace(search_text)) {
    if (!query.empty()) query += ' ';
    append_quoted(query, word);
  }
  // The star goes after the closing quote, where it marks a prefix; inside the quotes it would be
  // part of the phrase.
  if (!query.empty()) query += '*';
  return query;
}

}  // namespace qb::catalog
