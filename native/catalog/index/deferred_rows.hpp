#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/embedding/synonyms.hpp"
#include "catalog/index/object_index_fields.hpp"
#include "catalog/store/statement_cache.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The rows of an object that live in virtual tables: its full-text row and its vector. A writer
// that groups objects holds them until the group commits (see LibraryIndexWriter).

// An object's row of the full-text index, as stored under its numeric id.
struct SearchRow {
  std::int64_t numeric_id = 0;
  std::string producer;
  std::string name;
  std::string pack;
  std::string tags_text;
  std::string description;
  std::string synonyms;
};

// The full-text row of an object with these fields.
SearchRow search_row(const ObjectIndexFields& fields, const SynonymMap& synonyms);

// Replaces the full-text row under the row's numeric id.
Status write_search_row(StatementCache& statements, const SearchRow& row);

// An object's vector as stored: little-endian floats, whatever the machine.
struct ObjectVector {
  std::int64_t numeric_id = 0;
  std::string bytes;
};

ObjectVector object_vector(std::int64_t numeric_id, const std::vector<float>& embedding);

// Replaces the vector under its numeric id.
Status write_object_vector(StatementCache& statements, const ObjectVector& vector);

}  // namespace qb::catalog
