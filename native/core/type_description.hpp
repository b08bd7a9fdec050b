#pragma once

// Descriptions of the JSON forms that cross the command contract, as the page's typed client
// sees them: the kind of each value and, for named types, their members or variants.

#include <map>
#include <string>
#include <vector>

namespace qb {

struct TypeExpr {
  enum class Kind { text, integer, number, boolean, null, json, named, list, nullable, channel };
  Kind kind = Kind::null;
  std::string name;             // named: the type's name; channel: the message type's name
  std::vector<TypeExpr> inner;  // list and nullable: the element type
};

TypeExpr text_type();
TypeExpr integer_type();
TypeExpr number_type();
TypeExpr boolean_type();
TypeExpr null_type();
TypeExpr json_type();
TypeExpr named_type(std::string name);
TypeExpr list_of(TypeExpr element);
TypeExpr nullable(TypeExpr value);
TypeExpr channel_of(std::string message_type);

struct FieldDescription {
  std::string name;
  TypeExpr type;
  std::string doc;
};

struct VariantDescription {
  std::string tag;  // the tag's value, or the single key of an externally tagged union
  std::vector<FieldDescription> fields;
};

struct TypeDescription {
  // structure: an object of `fields`; text_enum: one of the variants' tags as a string;
  // tagged_union: an object whose key `tag` holds the variant's tag, followed by its fields;
  // keyed_union: an object whose single key is the variant's tag, holding its one field's value.
  enum class Form { structure, text_enum, tagged_union, keyed_union };
  std::string name;
  std::string doc;
  Form form = Form::structure;
  std::vector<FieldDescription> fields;
  std::string tag;
  std::vector<VariantDescription> variants;
};

FieldDescription field(std::string name, TypeExpr type, std::string doc = {});
TypeDescription structure(std::string name, std::string doc, std::vector<FieldDescription> fields);
TypeDescription text_enum(std::string name, std::string doc, std::vector<std::string> values);
TypeDescription tagged_union(std::string name, std::string doc, std::string tag,
                             std::vector<VariantDescription> variants);
TypeDescription keyed_union(std::string name, std::string doc, std::vector<VariantDescription> variants);

// Named types by name, in ascending byte order.
using TypeRegistry = std::map<std::string, TypeDescription>;

}  // namespace qb
