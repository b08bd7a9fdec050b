/*
 * Builds the values that describe JSON forms. Type expressions nest inside one another, while a
 * named type or a channel's message is referred to by name alone, so a type can mention itself or
 * one described later. The builders of named types share one helper for name, doc and form, then
 * fill in only the parts their form uses.
 */
#include "core/type_description.hpp"

namespace qb {

TypeExpr text_type() { return {TypeExpr::Kind::text, {}, {}}; }
TypeExpr integer_type() { return {TypeExpr::Kind::integer, {}, {}}; }
TypeExpr number_type() { return {TypeExpr::Kind::number, {}, {}}; }
TypeExpr boolean_type() { return {TypeExpr::Kind::boolean, {}, {}}; }
TypeExpr null_type() { return {TypeExpr::Kind::null, {}, {}}; }
TypeExpr json_type() { return {TypeExpr::Kind::json, {}, {}}; }
TypeExpr named_type(std::string name) { return {TypeExpr::Kind::named, std::move(name), {}}; }
// The element becomes the single entry of `inner`: list_of(nullable(text_type())) is a list whose
// inner[0] is a nullable whose inner[0] is text.
TypeExpr list_of(TypeExpr element) { return {TypeExpr::Kind::list, {}, {std::move(element)}}; }
TypeExpr nullable(TypeExpr value) { return {TypeExpr::Kind::nullable, {}, {std::move(value)}}; }
TypeExpr channel_of(std::string message_type) {
  return {TypeExpr::Kind::channel, std::move(message_type), {}};
}

FieldDescription field(std::string name, TypeExpr type, std::string doc) {
  return {std::move(name), std::move(type), std::move(doc)};
}

namespace {

TypeDescription named(std::string name, std::string doc, TypeDescription::Form form) {
  TypeDescription t;
  t.name = std::move(name);
  t.doc = std::move(doc);
  t.form = form;
  return t;
}

}  // namespace

TypeDescription structure(std::string name, std::string doc, std::vector<FieldDescription> fields) {
  auto t = named(std::move(name), std::move(doc), TypeDescription::Form::structure);
  t.fields = std::move(fields);
  return t;
}

TypeDescription text_enum(std::string name, std::string doc, std::vector<std::string> values) {
  auto t = named(std::move(name), std::move(doc), TypeDescription::Form::text_enum);
  // Each value becomes a variant's tag with no fields, in the order given.
  for (auto& value : values) t.variants.push_back({std::move(value), {}});
  return t;
}

TypeDescription tagged_union(std::string name, std::string doc, std::string tag,
                             std::vector<VariantDescription> variants) {
  auto t = named(std::move(name), std::move(doc), TypeDescription::Form::tagged_union);
  t.tag = std::move(tag);
  t.variants = std::move(variants);
  return t;
}

// `tag` stays empty here, because each variant's own tag serves as the object's key.
TypeDescription keyed_union(std::string name, std::string doc, std::vector<VariantDescription> variants) {
  auto t = named(std::move(name), std::move(doc), TypeDescription::Form::keyed_union);
  t.variants = std::move(variants);
  return t;
}

}  // namespace qb
