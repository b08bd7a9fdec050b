#pragma once

#include <utility>

#include "core/json.hpp"

namespace qb {

// A reader of JSON text as the parser walks it (`Json::sax_parse`) that takes every scalar,
// whatever its kind, as one value: the readers that keep only part of a document keep its
// scalars as values and pass over or sum up the rest.
class ScalarSax : public nlohmann::json_sax<Json> {
 public:
  bool null() final { return scalar(Json(nullptr)); }
  bool boolean(bool value) final { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) final { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) final { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) final { return scalar(Json(value)); }
  bool string(string_t& value) final { return scalar(Json(std::move(value))); }
  // Never reported for JSON text; taken as null like any value of no use.
  bool binary(binary_t&) final { return scalar(Json(nullptr)); }

 protected:
  virtual bool scalar(Json value) = 0;
};

}  // namespace qb
