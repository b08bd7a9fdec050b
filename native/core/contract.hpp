#pragma once

// Every type that crosses the command contract is described once, beside its definition, by a
// specialisation of `Contract<T>`. Its JSON reader, its JSON writer and its description for the
// page's typed client all follow from that one description, so a key is never spelt twice.
//
// A structure, written as an object of its members in declared order:
//
//   template <> struct Contract<SearchMiss> {
//     static constexpr std::string_view name = "SearchMiss";
//     static constexpr std::string_view doc = "A search text that found nothing.";
//     static constexpr auto members = std::tuple{contract::member("term", &SearchMiss::term), ...};
//   };
//
// An enumeration, written as one of its names: `values` instead of `members`, each
// `contract::value("name", E::x)`.
// A `std::variant` of structures, written as an object whose member `tag` names the alternative
// before the alternative's own members: `tag` instead of `members`, and each alternative's
// `Contract` adds `static constexpr std::string_view tag_value`.
// A structure written as an object with one key that names its kind and holds one member:
// `kind` (the member pointer of the enumeration), `kinds` (its names) and `payload` (the member).
//
// Readers check kinds and ranges only (see json_reader.hpp); writers never fail, also not on
// invalid UTF-8, and write every member (null for a missing value).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/type_description.hpp"

namespace qb {

template <class T>
struct Contract;

namespace contract {

template <class S, class T>
struct Member {
  using type = T;
  std::string_view key;
  T S::*pointer;
  std::string_view doc;
};

template <class S, class T>
constexpr Member<S, T> member(std::string_view key, T S::*pointer, std::string_view doc = {}) {
  return {key, pointer, doc};
}

template <class E>
struct Value {
  std::string_view name;
  E value;
};

template <class E>
constexpr Value<E> value(std::string_view name, E value) {
  return {name, value};
}

template <class T>
concept Structure = requires {
  Contract<T>::members;
};
template <class T>
concept Enumeration = std::is_enum_v<T> && requires {
  Contract<T>::values;
};
template <class T>
inline constexpr bool is_variant = false;
template <class... A>
inline constexpr bool is_variant<std::variant<A...>> = true;

template <class T>
concept TaggedUnion = is_variant<T> && requires {
  Contract<T>::tag;
};
template <class T>
concept KeyedUnion = requires {
  Contract<T>::kind;
  Contract<T>::kinds;
  Contract<T>::payload;
};
template <class T>
concept Named = Structure<T> || Enumeration<T> || TaggedUnion<T> || KeyedUnion<T>;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;
template <class T>
inline constexpr bool always_false = false;

// The name an enumeration value is written under; the first name for a value not listed.
template <Enumeration E>
std::string_view name_of(E value) {
  for (const auto& v : Contract<E>::values) {
    if (v.value == value) return v.name;
  }
  return Contract<E>::values[0].name;
}

template <class S, class F>
void for_each_member(F&& f) {
  std::apply([&](const auto&... m) { (f(m), ...); }, Contract<S>::members);
}

template <class S, class A, class B>
bool same_member(A S::*a, B S::*b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

// The key a member is written under.
template <class S, class T>
std::string_view key_of(T S::*pointer) {
  std::string_view key;
  for_each_member<S>([&](const auto& m) {
    if constexpr (std::is_same_v<decltype(m.pointer), T S::*>) {
      if (m.pointer == pointer) key = m.key;
    }
  });
  return key;
}

}  // namespace contract

// ---- Reading -------------------------------------------------------------------------------

// The value of type `T` that `value` holds, or the reader's message.
template <class T>
Result<T> read_value(const Json& value);

namespace contract {

template <class S, class T>
json_reader::Field<S> field_reader(const Member<S, T>& m) {
  if constexpr (is_optional<T>) {
    return json_reader::optional_field(m.key, m.pointer, &read_value<typename T::value_type>);
  } else {
    return json_reader::required_field(m.key, m.pointer, &read_value<T>);
  }
}

template <Structure S>
std::span<const json_reader::Field<S>> struct_fields() {
  static const auto fields = std::apply(
      [](const auto&... m) { return std::array<json_reader::Field<S>, sizeof...(m)>{field_reader(m)...}; },
      Contract<S>::members);
  return fields;
}

template <Enumeration E>
constexpr auto enumeration_names() {
  constexpr std::size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(Contract<E>::values)>>;
  std::array<std::string_view, size> names{};
  for (std::size_t i = 0; i < size; ++i) names[i] = Contract<E>::values[i].name;
  return names;
}

template <Enumeration E>
Result<E> read_enumeration(const Json& value) {
  static constexpr auto names = enumeration_names<E>();
  auto index = json_reader::read_variant(value, names);
  if (!index) return fail(std::move(index.error()));
  return Contract<E>::values[*index].value;
}

}  // namespace contract

// The printed form of a parsed document.
RawJson raw_json_of(const Json& document);

// The written form of a list of texts.
TextListJson text_list_json_of(const std::vector<std::string>& texts);

template <class T>
Result<T> read_value(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return json_reader::read_text(value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return json_reader::read_integer(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return json_reader::read_boolean(value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return json_reader::read_any(value);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    return raw_json_of(value);
  } else if constexpr (std::is_same_v<T, TextListJson>) {
    auto texts = json_reader::read_text_list(value);
    if (!texts) return fail(std::move(texts.error()));
    return text_list_json_of(*texts);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return json_reader::read_text_list(value);
  } else if constexpr (contract::is_optional<T>) {
    return json_reader::read_optional(value, &read_value<typename T::value_type>);
  } else if constexpr (contract::Enumeration<T>) {
    return contract::read_enumeration<T>(value);
  } else if constexpr (contract::Structure<T>) {
    return json_reader::read_struct<T>(value, Contract<T>::name, contract::struct_fields<T>());
  } else {
    static_assert(contract::always_false<T>, "no reader for this type");
  }
}

// A structure read leniently: each member of `object` whose value its reader takes, over
// `defaults` for the others (missing or refused). Nothing when `object` is not an object or
// one of the `required` members is missing or refused.
template <contract::Structure S, class... T>
std::optional<S> read_leniently(const Json& object, S defaults, T S::*... required) {
  if (!object.is_object()) return std::nullopt;
  bool complete = true;
  contract::for_each_member<S>([&](const auto& m) {
    using M = typename std::remove_cvref_t<decltype(m)>::type;
    const auto found = object.find(m.key);
    if (found != object.end()) {
      if (auto read = read_value<M>(*found)) {
        defaults.*(m.pointer) = std::move(*read);
        return;
      }
    }
    if ((contract::same_member(m.pointer, required) || ...)) complete = false;
  });
  if (!complete) return std::nullopt;
  return defaults;
}

// ---- Writing -------------------------------------------------------------------------------

// Each appends the value's compact JSON text to `out`.
void write_json(std::string& out, bool value);
void write_json(std::string& out, std::int64_t value);
// Always with a fraction part or an exponent ("0.0"), null when not finite.
void write_json(std::string& out, double value);
void write_json(std::string& out, const std::string& value);
// A stored document, re-printed with its keys in ascending byte order.
void write_json(std::string& out, const Json& document);
// Copied as it is: its maker already holds it in the printed form.
void write_json(std::string& out, const RawJson& document);
void write_json(std::string& out, const TextListJson& texts);
template <class T>
void write_json(std::string& out, const std::optional<T>& value);
template <class T>
void write_json(std::string& out, const std::vector<T>& values);
template <contract::Enumeration T>
void write_json(std::string& out, const T& value);
template <contract::Structure T>
void write_json(std::string& out, const T& value);
template <contract::TaggedUnion T>
void write_json(std::string& out, const T& value);
template <contract::KeyedUnion T>
void write_json(std::string& out, const T& value);

namespace contract {

// Writes one object's members in the order they are added. Keys are our own identifiers and
// need no escaping.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;
  ~ObjectWriter() { out_ += '}'; }

  template <class T>
  void add(std::string_view key, const T& value) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
    write_json(out_, value);
  }

  template <Structure S>
  void add_members(const S& value) {
    for_each_member<S>([&](const auto& m) { add(m.key, value.*(m.pointer)); });
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace contract

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
  if (value) {
    write_json(out, *value);
  } else {
    out += "null";
  }
}

template <class T>
void write_json(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    write_json(out, values[i]);
  }
  out += ']';
}

template <contract::Enumeration T>
void write_json(std::string& out, const T& value) {
  json_text::append_string(out, contract::name_of(value));
}

template <contract::Structure T>
void write_json(std::string& out, const T& value) {
  contract::ObjectWriter(out).add_members(value);
}

template <contract::TaggedUnion T>
void write_json(std::string& out, const T& value) {
  std::visit(
      [&](const auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        contract::ObjectWriter object(out);
        object.add(Contract<T>::tag, std::string(Contract<A>::tag_value));
        object.add_members(alternative);
      },
      value);
}

template <contract::KeyedUnion T>
void write_json(std::string& out, const T& value) {
  std::string_view key = Contract<T>::kinds[0].name;
  for (const auto& kind : Contract<T>::kinds) {
    if (kind.value == value.*(Contract<T>::kind)) key = kind.name;
  }
  contract::ObjectWriter(out).add(key, value.*(Contract<T>::payload.pointer));
}

// The compact JSON text of a result or error value.
template <class T>
std::string write_result(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

// ---- As a document --------------------------------------------------------------------------

// The value as a parsed document: the same members and names as its JSON text, keys in
// ascending byte order.
template <class T>
Json to_document(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, Json>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, TextListJson>) {
    auto parsed = parse_json(value.text);
    return parsed ? std::move(*parsed) : Json::array();
  } else if constexpr (contract::is_optional<T>) {
    return value ? to_document(*value) : Json(nullptr);
  } else if constexpr (contract::is_vector<T>) {
    Json array = Json::array();
    for (const auto& item : value) array.push_back(to_document(item));
    return array;
  } else if constexpr (contract::Enumeration<T>) {
    return Json(std::string(contract::name_of(value)));
  } else if constexpr (contract::Structure<T>) {
    Json object = Json::object();
    contract::for_each_member<T>(
        [&](const auto& m) { object[std::string(m.key)] = to_document(value.*(m.pointer)); });
    return object;
  } else {
    static_assert(contract::always_false<T>, "no document form for this type");
  }
}

// ---- Describing ----------------------------------------------------------------------------

// How the page's typed client names the JSON form of `T`.
template <class T>
TypeExpr type_of() {
  if constexpr (std::is_same_v<T, std::string>) {
    return text_type();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return integer_type();
  } else if constexpr (std::is_same_v<T, double>) {
    return number_type();
  } else if constexpr (std::is_same_v<T, bool>) {
    return boolean_type();
  } else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, RawJson>) {
    return json_type();
  } else if constexpr (std::is_same_v<T, TextListJson>) {
    return list_of(text_type());
  } else if constexpr (contract::is_optional<T>) {
    return nullable(type_of<typename T::value_type>());
  } else if constexpr (contract::is_vector<T>) {
    return list_of(type_of<typename T::value_type>());
  } else if constexpr (contract::Named<T>) {
    return named_type(std::string(Contract<T>::name));
  } else {
    static_assert(contract::always_false<T>, "no description for this type");
  }
}

namespace contract {

template <Structure S>
std::vector<FieldDescription> field_descriptions() {
  std::vector<FieldDescription> fields;
  for_each_member<S>([&](const auto& m) {
    using T = std::remove_cvref_t<decltype(std::declval<S>().*(m.pointer))>;
    fields.push_back(field(std::string(m.key), type_of<T>(), std::string(m.doc)));
  });
  return fields;
}

template <Named T>
TypeDescription describe() {
  const std::string name(Contract<T>::name);
  const std::string doc(Contract<T>::doc);
  if constexpr (Structure<T>) {
    return structure(name, doc, field_descriptions<T>());
  } else if constexpr (Enumeration<T>) {
    std::vector<std::string> names;
    names.reserve(Contract<T>::values.size());
    for (const auto& v : Contract<T>::values) names.emplace_back(v.name);
    return text_enum(name, doc, std::move(names));
  } else if constexpr (TaggedUnion<T>) {
    std::vector<VariantDescription> variants;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (variants.push_back({std::string(Contract<std::variant_alternative_t<I, T>>::tag_value),
                           field_descriptions<std::variant_alternative_t<I, T>>()}),
       ...);
    }
    (std::make_index_sequence<std::variant_size_v<T>>{});
    return tagged_union(name, doc, std::string(Contract<T>::tag), std::move(variants));
  } else {
    const auto& payload = Contract<T>::payload;
    using P = std::remove_cvref_t<decltype(std::declval<T>().*(payload.pointer))>;
    std::vector<VariantDescription> variants;
    variants.reserve(Contract<T>::kinds.size());
    for (const auto& kind : Contract<T>::kinds) {
      variants.push_back({std::string(kind.name), {field(std::string(payload.key), type_of<P>())}});
    }
    return keyed_union(name, doc, std::move(variants));
  }
}

}  // namespace contract

// Adds the description of `T`, and of every named type it mentions, to `registry`.
template <class T>
void describe_into(TypeRegistry& registry) {
  if constexpr (contract::is_optional<T> || contract::is_vector<T>) {
    describe_into<typename T::value_type>(registry);
  } else if constexpr (contract::Named<T>) {
    if (!registry.emplace(std::string(Contract<T>::name), contract::describe<T>()).second) return;
    const auto members_of = [&]<contract::Structure S>(std::type_identity<S>) {
      contract::for_each_member<S>([&](const auto& m) {
        describe_into<std::remove_cvref_t<decltype(std::declval<S>().*(m.pointer))>>(registry);
      });
    };
    if constexpr (contract::Structure<T>) {
      members_of(std::type_identity<T>());
    } else if constexpr (contract::TaggedUnion<T>) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (members_of(std::type_identity<std::variant_alternative_t<I, T>>()), ...);
      }
      (std::make_index_sequence<std::variant_size_v<T>>{});
    }
  }
}

}  // namespace qb
